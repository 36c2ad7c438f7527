// Stand-in for the scroll-bar function hooks: the skinned scroll bars are not
// built yet, so there is nothing to redirect the user32 functions to.
#include "ui/skin/skin_services.h"

void InstallScrollBarHooks() {}
void RemoveScrollBarHooks() {}
