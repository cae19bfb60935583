#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <string>

namespace quelm::sharing {

// A key pair and a self-signed certificate made in memory. It names nobody: the peer id derived
// from its public key is all it says, and TLS proves that the other side holds the private key.
struct TlsIdentity {
    QSslKey key;
    QSslCertificate certificate;

    // A fresh key pair; a null identity if the crypto library fails.
    static TlsIdentity generate();
    // The id this identity speaks under (see peerIdOf).
    std::string peerId() const;
};

// The 16-byte peer id a certificate's key gives: the first bytes of the SHA-256 of its public key
// (DER SubjectPublicKeyInfo). Empty for a null or unreadable certificate.
std::string peerIdOf(const QSslCertificate& certificate);

// TLS 1.3 only. Both sides present `identity` and ask for the other's certificate without verifying
// it against any authority (there is none); the link checks the key against the hello instead.
QSslConfiguration tlsConfiguration(const TlsIdentity& identity);

}  // namespace quelm::sharing
