// SPDX-License-Identifier: MIT
#include "platform/tls/QueueBio.h"

#include <algorithm>
#include <cstring>

namespace kestrune::tls {

namespace {

BioQueue& QueueOf(BIO* bio) {
    return *static_cast<BioQueue*>(BIO_get_data(bio));
}

int ReadQueue(BIO* bio, char* into, size_t size, size_t* got) {
    BioQueue& queue = QueueOf(bio);
    BIO_clear_retry_flags(bio);
    if (queue.bytes.Empty()) {
        if (!queue.ended) {
            BIO_set_retry_read(bio);
        }
        *got = 0;
        return 0;
    }
    const std::size_t count = std::min(size, queue.bytes.Size());
    std::memcpy(into, queue.bytes.Data().data(), count);
    queue.bytes.Consume(count);
    *got = count;
    return 1;
}

int WriteQueue(BIO* bio, const char* from, size_t size, size_t* written) {
    BIO_clear_retry_flags(bio);
    QueueOf(bio).bytes.Append({reinterpret_cast<const std::uint8_t*>(from), size});
    *written = size;
    return 1;
}

long ControlQueue(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        return static_cast<long>(QueueOf(bio).bytes.Size());
    case BIO_CTRL_EOF:
        return QueueOf(bio).ended && QueueOf(bio).bytes.Empty() ? 1 : 0;
    default:
        return 0;
    }
}

int CreateQueue(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// The method is made once and lives as long as the process, as OpenSSL's own
// methods do.
const BIO_METHOD* QueueMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kestrune queue");
        BIO_meth_set_read_ex(made, ReadQueue);
        BIO_meth_set_write_ex(made, WriteQueue);
        BIO_meth_set_ctrl(made, ControlQueue);
        BIO_meth_set_create(made, CreateQueue);
        return made;
    }();
    return method;
}

}  // namespace

BIO* NewQueueBio(BioQueue& queue) {
    BIO* bio = BIO_new(QueueMethod());
    if (bio != nullptr) {
        BIO_set_data(bio, &queue);
    }
    return bio;
}

}  // namespace kestrune::tls
