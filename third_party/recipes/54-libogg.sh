# libogg, static; tremor below builds on it.
fetch_source libogg
cmake_build -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF -DINSTALL_PKG_CONFIG_MODULE=ON
