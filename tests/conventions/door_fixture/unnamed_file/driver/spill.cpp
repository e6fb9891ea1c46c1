// Bytes kept aside in a file without a name.
#include <fcntl.h>

int OpenUnder(int folder, int flags);

int Spill(int folder) {
  const int flags = O_TMPFILE | O_RDWR;
  return OpenUnder(folder, flags);
}
