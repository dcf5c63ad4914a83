/* Asks what the model supports. The predicates never fail: an unreadable
 * information file simply means no. */
#include <quoncore.h>
#include <stdio.h>

int main(void) {
  printf("RAID: %s\n", QLIBCSupportRAID() ? "yes" : "no");
  printf("SAS: %s\n", QLIBCSupportGet("supportsas") ? "yes" : "no");
  printf("disk slots: %d\n", QLIBCMaxDiskGet());
  return 0;
}
