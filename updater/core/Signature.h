#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <array>
#include <optional>

namespace quenwick::update {

// A minisign (Ed25519) public key.
struct PublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};

    // The base64 key line as `minisign -G` writes it: the second line of minisign.pub, or that line
    // alone (surrounding blanks and line ends are ignored). nullopt when malformed.
    static std::optional<PublicKey> parse(QByteArrayView line);
};

// Checks the minisign signature text (the whole .minisig file) over the bytes of the open archive,
// read from its start. Both the legacy ("Ed") and the prehashed ("ED", BLAKE2b-512) forms; the
// signature over the trusted comment is checked too, and the trusted comment must name
// `file:<expectedFileName>` as its own field. The archive's position afterwards is unspecified.
// Throws UpdateRejected with a clear message.
void verifySignature(QFile& archive, QByteArrayView signature, const PublicKey& key,
                     const QString& expectedFileName);

} // namespace quenwick::update
