#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace quelm::sharing {

// A key pair and a self-signed certificate made in memory once per process. It names nobody:
// links are encrypted, and the user's consent is what admits a peer.
struct TlsIdentity {
    QSslKey key;
    QSslCertificate certificate;

    static const TlsIdentity& process();
};

// TLS 1.3 only, no peer verification (there is no authority to verify against).
QSslConfiguration serverTlsConfiguration();
QSslConfiguration clientTlsConfiguration();

}  // namespace quelm::sharing
