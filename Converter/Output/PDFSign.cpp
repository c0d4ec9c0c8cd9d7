/*
 * Signs a PDF with the key and certificate of a PKCS#12 file. SignPDFFile reads the signer, makes
 * a trial signature to learn how much room to keep, and lets PoDoFo write the document with an
 * invisible signature field full of zeros. An optional rewriter may then change that file;
 * FillSignature comes after it, because a byte changed after signing would break the signature.
 * The result stays in memory until it is complete, and only then goes to the output file.
 */
#include "PDFSign.h"
#include "FileNameBytes.h"

#include "PDFPictures.h"
#include "PDFTempOutput.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cstring>
#include <memory>
#include <sstream>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <podofo/podofo.h>
#include <vector>

namespace {

// The largest certificate file read.
constexpr qint64 kMaxPFXSize = 1 << 20;

// These deleters let unique_ptr own OpenSSL objects, so the early returns below need no cleanup of
// their own.
struct TBioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct TPkcs12Free
{
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct TKeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct TX509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
// Frees the certificates as well as the stack that lists them, since PKCS12_parse hands over both.
struct TChainFree
{
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct TCmsFree
{
    void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); }
};

// Filled by ParsePkcs12 and then only read. Key and Certificate are both set once reading
// succeeded; Chain may stay null when the file holds no further certificates.
struct TSigner
{
    std::unique_ptr<EVP_PKEY, TKeyFree> Key;
    std::unique_ptr<X509, TX509Free> Certificate;
    std::unique_ptr<STACK_OF(X509), TChainFree> Chain;
};

// A copy of a secret that is wiped when it goes.
class TSecretBytes
{
public:
    explicit TSecretBytes(const QString &Text) : FBytes(Text.toUtf8()) {}
    // The wipe must reach the buffer itself: data() on a shared array would detach and clean a
    // copy. The object is passed by reference here, so FBytes stays the only owner.
    ~TSecretBytes() { OPENSSL_cleanse(FBytes.data(), size_t(FBytes.size())); }
    const char *Data() const { return FBytes.constData(); }

private:
    QByteArray FBytes;
};

bool ParsePkcs12(const QByteArray &Der, const TSecretBytes &Password, TSigner &Signer)
{
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(Der.constData(), int(Der.size())));
    std::unique_ptr<PKCS12, TPkcs12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12)
        return false;
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    STACK_OF(X509) *chain = nullptr;
    // On success the three raw pointers belong to the caller, so they go into Signer at once. A
    // file may parse and still lack a key or a certificate, which the return value reports as
    // failure.
    if (PKCS12_parse(p12.get(), Password.Data(), &key, &certificate, &chain) != 1)
        return false;
    Signer.Key.reset(key);
    Signer.Certificate.reset(certificate);
    Signer.Chain.reset(chain);
    return Signer.Key && Signer.Certificate;
}

// Reads the certificate and key. Certificate files exported by older
// systems use ciphers that OpenSSL 3 keeps in its "legacy" provider, which
// is loaded for a second try.
bool ReadSigner(const QString &PFXFile, const TSecretBytes &Password, TSigner &Signer, TPDFErrorInfo &Error)
{
    QFile file(PFXFile);
    if (!file.exists()) {
        Error.Set(peFileNotFound, PFXFile);
        return false;
    }
    // A file of exactly kMaxPFXSize bytes is still read. The limit also keeps the size within the
    // int that ParsePkcs12 passes to the memory BIO.
    if (file.size() > kMaxPFXSize || !file.open(QIODevice::ReadOnly)) {
        Error.Set(peOpenInput, PFXFile);
        return false;
    }
    const QByteArray der = file.readAll();
    if (ParsePkcs12(der, Password, Signer))
        return true;
    ERR_clear_error();
    // Being static, the provider is loaded at the first failed try and kept for later calls. The
    // last argument, 1, keeps OpenSSL's default provider available as a fallback, which the
    // ordinary ciphers need.
    static OSSL_PROVIDER *legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    if (legacy && ParsePkcs12(der, Password, Signer))
        return true;
    ERR_clear_error();
    Error.Set(pePassword, QStringLiteral("The certificate file cannot be read, or its password is wrong"));
    return false;
}

// The detached CMS signature over Data, DER encoded.
std::vector<char> MakeSignature(const TSigner &Signer, BIO *Data)
{
    // CMS_DETACHED leaves the data out of the signature, CMS_BINARY stops line ends from being
    // converted, which would change the digest, and CMS_NOSMIMECAP drops an attribute meant for
    // mail. An empty result means failure, and both callers test for it.
    std::unique_ptr<CMS_ContentInfo, TCmsFree> cms(CMS_sign(Signer.Certificate.get(), Signer.Key.get(),
                                                            Signer.Chain.get(), Data,
                                                            CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
    if (!cms)
        return {};
    std::unique_ptr<BIO, TBioFree> out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {};
    char *bytes = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out before the BIO is
    // freed.
    const long size = BIO_get_mem_data(out.get(), &bytes);
    return std::vector<char>(bytes, bytes + size);
}

PoDoFo::PdfString Utf8String(const QString &Text)
{
    const QByteArray utf8 = Text.toUtf8();
    return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8 *>(utf8.constData()), utf8.size());
}


// Finishes, in Bytes, the signature written as a placeholder into the
// update that begins at UpdateStart: the byte range (everything but the
// signature's own contents) goes into the "/ByteRange" array, the CMS
// signature over those bytes into the contents. The placeholders are found in the update itself,
// so the order of the signature dictionary's keys, and blanks a rewriter
// put between keys and values, do not matter.
bool FillSignature(QByteArray &Bytes, qint64 UpdateStart, size_t Room, const TSigner &Signer, TPDFErrorInfo &Error)
{
    const QByteArray contents = '<' + QByteArray(qsizetype(2 * Room), '0') + '>';
    const qsizetype hexAt = Bytes.indexOf(contents, UpdateStart);
    qsizetype keyEnd = hexAt;
    // Steps back over blanks so that keyEnd stands right behind the key, whether the file has
    // "/Contents<00" or "/Contents <00".
    while (keyEnd > 0 && (Bytes[keyEnd - 1] == ' ' || Bytes[keyEnd - 1] == '\r' || Bytes[keyEnd - 1] == '\n'
                          || Bytes[keyEnd - 1] == '\t'))
        --keyEnd;
    const bool keyed = hexAt > 0 && QByteArrayView(Bytes).sliced(0, keyEnd).endsWith("/Contents");
    const qsizetype rangeAt = keyed ? Bytes.lastIndexOf("/ByteRange", hexAt) : -1;
    const qsizetype rangeOpen = rangeAt < 0 ? -1 : Bytes.indexOf('[', rangeAt);
    const qsizetype rangeEnd = rangeOpen < 0 ? -1 : Bytes.indexOf(']', rangeOpen);
    // A range before UpdateStart belongs to an earlier revision, whose bytes must stay as they
    // are; a missing key (-1) fails the same test. Between the 10 characters of "/ByteRange" and
    // the bracket only blanks are accepted.
    if (!keyed || rangeAt < UpdateStart || rangeOpen < 0 || rangeEnd < 0
        || !QByteArrayView(Bytes).sliced(rangeAt + 10, rangeOpen - rangeAt - 10).trimmed().isEmpty()) {
        Error.Set(peUnknown, QStringLiteral("The signature has no place in the written file"));
        return false;
    }
    const qint64 hexStart = hexAt;
    const qint64 hexEnd = hexStart + contents.size();
    // The gap includes the angle brackets. With Room 3000 and the contents at 1000 in a file of
    // 7500 bytes, the gap is 6002 bytes long, hexEnd is 7002 and the range reads "0 1000 7002
    // 498".
    const QByteArray range = QByteArray("0 ") + QByteArray::number(hexStart) + ' ' + QByteArray::number(hexEnd) +
                             ' ' + QByteArray::number(Bytes.size() - hexEnd);
    const qsizetype rangeRoom = rangeEnd - (rangeOpen + 1);
    if (range.size() > rangeRoom) {
        Error.Set(peUnknown, QStringLiteral("The signature's byte range does not fit"));
        return false;
    }
    // Padding to the old length keeps hexStart and hexEnd true: 15 characters in a room of 20 get
    // 5 blanks. This has to precede the signing, because the array lies within the signed bytes.
    Bytes.replace(rangeOpen + 1, rangeRoom, range.leftJustified(rangeRoom, ' '));
    std::unique_ptr<BIO, TBioFree> data(BIO_new(BIO_s_mem()));
    BIO_write(data.get(), Bytes.constData(), int(hexStart));
    BIO_write(data.get(), Bytes.constData() + hexEnd, int(Bytes.size() - hexEnd));
    const std::vector<char> signature = MakeSignature(Signer, data.get());
    if (signature.empty() || signature.size() > Room) {
        Error.Set(peUnknown, QStringLiteral("The signature cannot be made"));
        return false;
    }
    const QByteArray hex = QByteArray(signature.data(), qsizetype(signature.size())).toHex().toUpper();
    // Writes behind the opening bracket, digit for digit, so the file keeps its size. The zeros
    // left over stay as padding after the DER data.
    Bytes.replace(hexStart + 1, hex.size(), hex);
    return true;
}


} // namespace

bool SignPDFFile(const QString &InputFile, const QString &OpenPassword, const QString &SignatureFieldName,
                 const QString &OutputFile, const QString &PFXFile, const QString &PFXPassword, const QString &Reason,
                 const QString &Location, const QString &ContactInfo, TPDFErrorInfo *Error,
                 const TPDFRewrite &Rewrite)
{
    TPDFErrorInfo dummy;
    TPDFErrorInfo &error = Error ? *Error : dummy;
    error = TPDFErrorInfo();
    QuietPoDoFo();
    if (!IsFilePath(InputFile)) {
        error.Set(peFileNotFound, InputFile);
        return false;
    }
    TSigner signer;
    {
        const TSecretBytes password(PFXPassword);
        if (!ReadSigner(PFXFile, password, signer, error))
            return false;
    }
    // The room kept for the signature: a trial signature of nothing shows
    // how large the certificates make it; the rest is margin.
    size_t room = 0;
    {
        std::unique_ptr<BIO, TBioFree> empty(BIO_new_mem_buf("", 0));
        // A trial of 1900 bytes gives a room of 3948, thus 7896 hex digits. A failed trial is
        // empty and leaves exactly 2048, which the next test catches.
        room = MakeSignature(signer, empty.get()).size() + 2048;
        if (room <= 2048) {
            error.Set(peUnknown, QStringLiteral("The certificate cannot sign"));
            return false;
        }
    }
    // The signed file is made in memory (and, for the rewrite, in the run's
    // private folder), then written through the output routine.
    QByteArray bytes;
    try {
        PoDoFo::PdfMemDocument document;
        const QByteArray input = EncodeFileName(InputFile);
        try {
            document.Load(input.constData(), true);
        } catch (const PoDoFo::PdfError &e) {
            if (e.GetError() != PoDoFo::ePdfError_InvalidPassword)
                throw;
            // The password is offered only after the load asked for one. If it is wrong too,
            // PoDoFo throws again and the outer handler reports pePassword.
            const TSecretBytes password(OpenPassword);
            document.SetPassword(password.Data());
        }
        if (document.GetPageCount() < 1) {
            error.Set(peDamaged, QStringLiteral("The document has no page"));
            return false;
        }
        PoDoFo::PdfAcroForm *form = document.GetAcroForm();
        // The value 3 sets two flags: the document contains signatures, and it should be changed
        // only by appending.
        form->GetObject()->GetDictionary().AddKey(PoDoFo::PdfName("SigFlags"), PoDoFo::PdfObject(PoDoFo::pdf_int64(3)));
        // An invisible signature: a widget without area on the first page.
        PoDoFo::PdfAnnotation *widget =
            document.GetPage(0)->CreateAnnotation(PoDoFo::ePdfAnnotation_Widget, PoDoFo::PdfRect(0, 0, 0, 0));
        widget->SetFlags(PoDoFo::ePdfAnnotationFlags_Print | PoDoFo::ePdfAnnotationFlags_Locked);
        PoDoFo::PdfSignatureField field(widget, form, &document);
        const QString name = SignatureFieldName.isEmpty() ? QCoreApplication::applicationName() : SignatureFieldName;
        field.SetFieldName(Utf8String(name.isEmpty() ? QStringLiteral("Signature") : name));
        field.EnsureSignatureObject();
        if (!Reason.isEmpty())
            field.SetSignatureReason(Utf8String(Reason));
        if (!Location.isEmpty())
            field.SetSignatureLocation(Utf8String(Location));
        if (!ContactInfo.isEmpty())
            field.GetSignatureObject()->GetDictionary().AddKey(PoDoFo::PdfName("ContactInfo"),
                                                               Utf8String(ContactInfo));
        field.SetSignatureDate(PoDoFo::PdfDate());
        // The signature's place: its contents as zeros, twice as many hex
        // digits as bytes are kept for it.
        field.SetSignature(PoDoFo::PdfData(std::string(2 * room, '0').c_str(), 2 * room));
        std::ostringstream stream;
        {
            PoDoFo::PdfOutputDevice device(&stream);
            // With true, PoDoFo first copies the source document to the device and then appends
            // the changes, so the stream holds a whole file whose first part is the input.
            document.WriteUpdate(&device, true);
        }
        const std::string written = stream.str();
        bytes = QByteArray(written.data(), qsizetype(written.size()));
    } catch (const PoDoFo::PdfError &e) {
        const bool password = e.GetError() == PoDoFo::ePdfError_InvalidPassword;
        error.Set(password ? pePassword : peDamaged,
                  QString::fromLatin1(PoDoFo::PdfError::ErrorMessage(e.GetError())));
        return false;
    } catch (const std::exception &e) {
        error.Set(peUnknown, QString::fromLocal8Bit(e.what()));
        return false;
    }
    // The update follows the copied input, so the input's size is the offset where the search for
    // the placeholders starts.
    qint64 updateStart = FileStatusOf(InputFile).Size;
    if (Rewrite) {
        // The rewriter works on a file: a private one, written and read
        // back whole.
        const QString placed = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
        // Runs on every way out of this block. The QFile below is declared later and so is closed
        // before its file is removed.
        const auto removePlaced = qScopeGuard([&] {
            if (!placed.isEmpty())
                RemoveFilePath(placed);
        });
        QString reason;
        try {
            if (placed.isEmpty())
                throw EInOutError(QStringLiteral("Cannot create a temporary file"));
            WriteOutputFile(placed, bytes);
        } catch (const Exception &e) {
            error.SetWriteFailure(e.Message());
            return false;
        }
        // The rewriter must keep the zeros of the contents and enough room in the byte range, or
        // FillSignature refuses the file.
        if (!Rewrite(placed, reason)) {
            error.Set(peUnknown, reason);
            return false;
        }
        QFile file(placed);
        if (!file.open(QIODevice::ReadOnly)) {
            error.Set(peOpenInput, file.errorString());
            return false;
        }
        bytes = file.readAll();
        // readAll returns whatever it got before a failure, so only this test tells a short read
        // from a full one.
        if (file.error() != QFileDevice::NoError) {
            error.Set(peOpenInput, file.errorString());
            return false;
        }
        updateStart = 0; // the whole file is new
    }
    if (!FillSignature(bytes, updateStart, room, signer, error))
        return false;
    TPDFTempOutput out(OutputFile);
    if (!out.Write(bytes) || !out.Commit()) {
        error.SetWriteFailure(out.ErrorString());
        return false;
    }
    return true;
}
