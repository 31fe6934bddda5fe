/*
 * Makes P-256 private keys as unencrypted PEM text and signs messages with such a key, giving a
 * DER signature over the SHA-256 digest. Both functions report failure by returning an empty
 * array, and the OpenSSL free calls accept null, so one clean-up path serves success and failure.
 */
#include "DemoServer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

QByteArray signWithP256(const QByteArray &privateKeyPem, const QByteArray &message)
{
    BIO *input = BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size()));
    EVP_PKEY *key = input ? PEM_read_bio_PrivateKey(input, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(input);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    QByteArray signature;
    std::size_t length = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(message.constData());
    if (key && context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &length, bytes, std::size_t(message.size())) == 1) {
        // The first call only gave an upper bound. A DER ECDSA signature varies in length, at most
        // 72 bytes for P-256, so the array is cut to the real length after signing.
        signature.resize(qsizetype(length));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length, bytes,
                           std::size_t(message.size())) == 1)
            signature.resize(qsizetype(length));
        else
            signature.clear();
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return signature;
}

QByteArray newP256PrivateKey()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    BIO *output = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (key && output && PEM_write_bio_PrivateKey(output, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char *data = nullptr;
        // The pointer belongs to the BIO, so the bytes are copied before it is freed.
        const long size = BIO_get_mem_data(output, &data);
        pem = QByteArray(data, qsizetype(size));
    }
    BIO_free(output);
    EVP_PKEY_free(key);
    return pem;
}
