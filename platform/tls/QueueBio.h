// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// An OpenSSL BIO over a ByteQueue: what the TLS library reads comes from the
/// queue's head, what it writes goes to the queue's tail, with no copy of its
/// own in between.

#include <openssl/bio.h>

#include "platform/tls/ByteQueue.h"

namespace kestrune::tls {

/// The queue under one direction of a TLS connection, and whether its stream
/// has ended (reading an empty queue then gives end of file rather than
/// "try again").
struct BioQueue {
    ByteQueue bytes;
    bool ended = false;
};

/// A new BIO that reads from and writes to `queue`, which must outlive it.
/// The caller owns the BIO (SSL_set_bio hands it to the connection).
BIO* NewQueueBio(BioQueue& queue);

}  // namespace kestrune::tls
