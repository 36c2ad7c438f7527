/* A Linux library preloaded into a probe run by the exit test: its exit
 * handler stalls the process's Linux side after its Windows side has ended,
 * as a loaded machine does to the Linux libraries' own handlers, so that
 * Wine's server kills it. */
#include <unistd.h>

__attribute__((destructor)) static void StallTheLinuxExit(void) { sleep(5); }
