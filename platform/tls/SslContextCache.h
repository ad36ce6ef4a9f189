// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// One OpenSSL context for every client with the same TLS settings, so that
/// the trust store and the client certificate are read once, not once per
/// client.

#include <memory>

#include "platform/tls/SharedSslContext.h"
#include "platform/tls/TlsSettings.h"

namespace kestrune::tls {

/// The context for `settings`: the one some client holds already when every
/// setting is the same (the key's password compared by its digest, so the
/// cache keeps no copy of it), else a new one, made and read from disk now.
/// The cache holds a context only while a client does: a file changed on
/// disk is read again once every client made from the old context has let
/// it go (destroyed, or its TLS settings changed). Safe from any thread.
/// \throws TlsError as SharedSslContext does; nothing is kept then.
std::shared_ptr<const SharedSslContext> SharedSslContextFor(const TlsSettings& settings);

}  // namespace kestrune::tls
