# GoogleTest and GoogleMock, for the project's test programs.
fetch_source googletest
cmake_build -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
