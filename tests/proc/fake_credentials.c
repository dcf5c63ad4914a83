/* Stand-in for the maker's credential library: records each call in
 * /tmp/credentials.log and refuses programs whose path contains "refused". */
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

__attribute__((visibility("default"))) bool InitCredentialsByExecutable(const char *path, int flag) {
  char line[4200];
  int n = snprintf(line, sizeof line, "%s %d\n", path, flag);
  int fd = open("/tmp/credentials.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (n > 0) (void)!write(fd, line, (size_t)n);
    close(fd);
  }
  return strstr(path, "refused") == NULL;
}
