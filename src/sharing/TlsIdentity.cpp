/*
 * Makes this machine's TLS identity and derives peer ids from certificates with OpenSSL, handing
 * results to Qt as PEM. generate() builds a P-256 key and a self-signed certificate in memory;
 * peerIdOf() parses any certificate's DER and hashes only its public key, so one key always yields
 * one id on both ends; tlsConfiguration() wraps an identity for the sockets.
 */
#include "sharing/TlsIdentity.h"

#include "sharing/WireFormat.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

namespace quelm::sharing {
namespace {

// Adapts an OpenSSL free function to unique_ptr, so every early return in makeIdentity releases
// what was allocated.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

// Copies the bytes written into a memory BIO into a QByteArray; the BIO keeps its own buffer and
// is freed by its own pointer.
QByteArray drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

// Any failing step returns the still-default identity, whose null key and certificate tell callers
// it failed.
TlsIdentity makeIdentity() {
    TlsIdentity identity;
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) return identity;

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return identity;
    // ASN.1 integers are signed, so clearing the top bit of the first byte keeps the random serial
    // from reading as negative.
    serial[0] &= 0x7F;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    if (!serialSet) return identity;

    X509_set_version(cert.get(), X509_VERSION_3);
    // Valid from a day before now until about ten years after.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("quelm"), -1, -1, 0);
    // Issuer is the subject's own name, and the certificate is signed below with its own key,
    // which makes it self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return identity;

    BioPtr keyBio(BIO_new(BIO_s_mem()));
    BioPtr certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio) return identity;
    if (PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return identity;
    if (PEM_write_bio_X509(certBio.get(), cert.get()) != 1) return identity;
    identity.key = QSslKey(drain(keyBio.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    identity.certificate = QSslCertificate(drain(certBio.get()), QSsl::Pem);
    return identity;
}

}  // namespace

TlsIdentity TlsIdentity::generate() { return makeIdentity(); }

std::string TlsIdentity::peerId() const { return peerIdOf(certificate); }

std::string peerIdOf(const QSslCertificate& certificate) {
    if (certificate.isNull()) return {};
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // Parsed again with OpenSSL because only the DER SubjectPublicKeyInfo is hashed, not the whole
    // certificate, so the id depends on the key alone.
    CertPtr cert(d2i_X509(nullptr, &bytes, der.size()));
    if (!cert) return {};
    unsigned char* spki = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
    if (length <= 0) return {};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(spki, static_cast<std::size_t>(length), digest);
    OPENSSL_free(spki);
    // Keeps the first kPeerIdSize (16) of the 32 digest bytes.
    return std::string(reinterpret_cast<const char*>(digest), kPeerIdSize);
}

QSslConfiguration tlsConfiguration(const TlsIdentity& identity) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_3OrLater);
    // QueryPeer: the other side must show a certificate for its id to be checked, but no authority
    // vouches for it, so chain errors are not fatal.
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    // Both ends present this certificate, so each can derive the other's id from it with peerIdOf.
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.key);
    return config;
}

}  // namespace quelm::sharing
