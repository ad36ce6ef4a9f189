#include "platform/winsock/SocketDescriptor.h"

#include <unistd.h>

namespace kestrune {

void SocketDescriptor::Reset() {
    if (fd_ >= 0) {
        // Linux releases the descriptor even when close reports an error, so
        // there is nothing to retry.
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace kestrune
