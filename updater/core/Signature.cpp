/*
 * Checks a minisign signature over an update archive and throws UpdateRejected at the first thing
 * that does not hold. verifySignature splits the text into four lines, decodes the two signatures,
 * matches the algorithm and key id, and then checks the archive, either through its hash or
 * through its mapped bytes. The comment line's own signature comes next, and the file name inside
 * the comment is looked at only after that, when it is known to be signed.
 */
#include "updater/core/Signature.h"

#include "updater/core/UpdateErrors.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <functional>
#include <memory>
#include <sodium.h>
#include <vector>

namespace quenwick::update {

namespace {

constexpr QByteArrayView untrustedPrefix = "untrusted comment:";
constexpr QByteArrayView trustedPrefix = "trusted comment: ";
constexpr QByteArrayView legacyAlgorithm = "Ed";
constexpr QByteArrayView hashedAlgorithm = "ED";
// Two algorithm letters, eight bytes of key id, then the payload: 2 + 8 + 32 = 42 bytes for a key
// and 2 + 8 + 64 = 74 for a signature. The offsets 2 and 10 further down follow from this layout.
constexpr qsizetype keyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype signatureBytes = 2 + 8 + crypto_sign_BYTES;
constexpr qsizetype readPiece = 1 << 20;

void startSodium() {
    // The static runs sodium_init once per process. It returns 1 when the library was already
    // started, so only a negative value is a failure, and that value is kept for later calls.
    static const int started = sodium_init();
    if (started < 0)
        throw UpdateRejected(QStringLiteral("The signature check could not start (libsodium)."));
}

// Strict base64 (standard alphabet, padding required); nullopt on any stray character.
std::optional<QByteArray> fromBase64(QByteArrayView text) {
    // Base64 decodes to fewer bytes than its text has, so a buffer of the text's size is enough
    // until the real length is known.
    QByteArray out(text.size(), Qt::Uninitialized);
    size_t length = 0;
    const std::string copy(text.data(), static_cast<size_t>(text.size()));
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(out.size()),
                          copy.c_str(), copy.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

QByteArrayView trimmed(QByteArrayView v) {
    return v.trimmed();
}

const unsigned char* bytes(const QByteArray& a, qsizetype offset = 0) {
    return reinterpret_cast<const unsigned char*>(a.constData() + offset);
}

// The lines of the signature text; CR LF and LF both end a line.
QList<QByteArrayView> signatureLines(QByteArrayView text) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // The loop runs one step past the end to take a last line without a line end. The views point
    // into the caller's text, which must outlive them.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            QByteArrayView line = text.sliced(start, i - start);
            if (line.endsWith('\r'))
                line.chop(1);
            lines.push_back(line);
            start = i + 1;
        }
    }
    // A final line end would otherwise turn the four lines verifySignature expects into five.
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// The trusted comment names its file as a field of its own: "file:NAME", fields apart by tabs as
// minisign writes them (by blanks when the comment has no tab).
bool namesFile(QByteArrayView comment, const QByteArray& expected) {
    // One tab settles the separator for the whole comment, so in "timestamp:1\tfile:a b.7z" the
    // blank stays part of the name.
    const char separator = comment.contains('\t') ? '\t' : ' ';
    qsizetype start = 0;
    for (qsizetype i = 0; i <= comment.size(); ++i) {
        if (i == comment.size() || comment[i] == separator) {
            const QByteArrayView field = comment.sliced(start, i - start);
            if (field.startsWith("file:") && field.sliced(5) == expected)
                return true;
            start = i + 1;
        }
    }
    return false;
}

// Feeds the file to the sink in pieces of up to 1 MiB, from position 0 wherever the file stood. On
// false the sink may already hold part of the data, so its result must not be used.
bool readAll(QFile& file, const std::function<void(const char*, qsizetype)>& sink) {
    if (!file.seek(0))
        return false;
    std::vector<char> buffer(readPiece);
    for (;;) {
        const qint64 got = file.read(buffer.data(), readPiece);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        sink(buffer.data(), got);
    }
}

bool verifyHashed(QFile& archive, const unsigned char* sig, const PublicKey& key) {
    crypto_generichash_state state;
    // No key and the 64-byte output length make this BLAKE2b-512, the digest that the hashed form
    // signs.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    const bool read = readAll(archive, [&](const char* data, qsizetype n) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data),
                                  static_cast<unsigned long long>(n));
    });
    // Without this stop, a read error would end as a digest over part of the file and be reported
    // as a mismatch.
    if (!read)
        throw UpdateRejected(
            QStringLiteral("The update archive could not be read: %1").arg(archive.errorString()));
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    return crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data()) == 0;
}

// The legacy form signs the whole file; it is mapped rather than read into memory.
bool verifyLegacy(QFile& archive, const unsigned char* sig, const PublicKey& key) {
    const qint64 size = archive.size();
    // An empty file cannot be mapped, so its zero bytes are checked without a mapping.
    if (size == 0)
        return crypto_sign_verify_detached(sig, nullptr, 0, key.key.data()) == 0;
    uchar* mapped = archive.map(0, size);
    if (!mapped)
        throw UpdateRejected(
            QStringLiteral("The update archive could not be read: %1").arg(archive.errorString()));
    const std::unique_ptr<uchar, std::function<void(uchar*)>> unmap(mapped,
                                                                    [&](uchar* p) { archive.unmap(p); });
    return crypto_sign_verify_detached(sig, mapped, static_cast<unsigned long long>(size), key.key.data()) ==
           0;
}

} // namespace

std::optional<PublicKey> PublicKey::parse(QByteArrayView line) {
    // A whole minisign.pub is accepted too: its last line that is not a comment.
    QByteArrayView keyLine;
    for (const QByteArrayView l : signatureLines(line)) {
        const QByteArrayView t = trimmed(l);
        if (!t.isEmpty() && !t.startsWith(untrustedPrefix))
            keyLine = t;
    }
    if (keyLine.isEmpty())
        return std::nullopt;
    const auto raw = fromBase64(keyLine);
    // A key line carries "Ed" whichever form its signatures use, so "ED" is not accepted here.
    if (!raw || raw->size() != keyBytes || QByteArrayView(*raw).first(2) != legacyAlgorithm)
        return std::nullopt;
    PublicKey key;
    std::copy_n(bytes(*raw, 2), key.keyId.size(), key.keyId.begin());
    std::copy_n(bytes(*raw, 10), key.key.size(), key.key.begin());
    return key;
}

void verifySignature(QFile& archive, QByteArrayView signature, const PublicKey& key,
                     const QString& expectedFileName) {
    startSodium();
    const auto malformed = [] {
        return UpdateRejected(QStringLiteral("The update's signature file is malformed."));
    };
    const QList<QByteArrayView> lines = signatureLines(signature);
    // In order: a free comment, the file's signature, the trusted comment, and the signature over
    // that comment. The count is tested first so that the indexes exist.
    if (lines.size() != 4 || !lines[0].startsWith(untrustedPrefix) || !lines[2].startsWith(trustedPrefix))
        throw malformed();
    const auto sig = fromBase64(trimmed(lines[1]));
    const auto globalSig = fromBase64(trimmed(lines[3]));
    if (!sig || sig->size() != signatureBytes || !globalSig || globalSig->size() != crypto_sign_BYTES)
        throw malformed();
    const QByteArrayView algorithm = QByteArrayView(*sig).first(2);
    if (algorithm != legacyAlgorithm && algorithm != hashedAlgorithm)
        throw UpdateRejected(QStringLiteral("The update's signature uses an unknown algorithm."));
    // The id only names a key and proves nothing; comparing it first gives a wrong key its own
    // message.
    if (!std::equal(key.keyId.begin(), key.keyId.end(), bytes(*sig, 2)))
        throw UpdateRejected(QStringLiteral("The update is signed with another key than the trusted one."));

    const unsigned char* fileSig = bytes(*sig, 10);
    const bool fileOk = algorithm == hashedAlgorithm ? verifyHashed(archive, fileSig, key)
                                                     : verifyLegacy(archive, fileSig, key);
    if (!fileOk)
        throw UpdateRejected(QStringLiteral("The update archive does not match its signature."));

    // The trusted comment is signed together with the file's signature.
    const QByteArrayView comment = lines[2].sliced(trustedPrefix.size());
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
    // which ties the comment to this one file signature.
    QByteArray signedComment(reinterpret_cast<const char*>(fileSig), crypto_sign_BYTES);
    signedComment.append(comment);
    if (crypto_sign_verify_detached(bytes(*globalSig), bytes(signedComment),
                                    static_cast<unsigned long long>(signedComment.size()),
                                    key.key.data()) != 0)
        throw UpdateRejected(QStringLiteral("The update's trusted comment does not match its signature."));
    // A genuinely signed archive of another version stops here, because its comment names a
    // different file.
    if (!namesFile(comment, expectedFileName.toUtf8()))
        throw UpdateRejected(
            QStringLiteral("The update's signature is for another file than %1.").arg(expectedFileName));
}

} // namespace quenwick::update
