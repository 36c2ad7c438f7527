// Seam of CApplication::OpenWebPage: tests record the addresses of our web
// site's pages instead of starting a web browser.
#pragma once

using WebPageOpener = bool (*)(const wchar_t* url);
// Null restores the default web browser; returns the previous opener.
WebPageOpener SetWebPageOpener(WebPageOpener opener);
