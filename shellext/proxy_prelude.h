/* The proxy code from widl names rpcrt4's IUnknown proxies, which the
   cross toolchain's headers do not declare. */
#include <objbase.h>
#include <rpcproxy.h>
HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid, void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);
