// Resource ids of the shell extension.
#pragma once

#define IDS_PROJNAME 100
#define IDR_APPID_SCRIPT 101
#define IDR_CLASS_SCRIPT 102
#define IDB_MENU_BITMAP 203
