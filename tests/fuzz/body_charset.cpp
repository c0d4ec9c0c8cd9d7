// Feeds bytes to the charset decoding of bodies: a body that names a
// charset (any name iconv knows), an HTML page that names it in its <meta>,
// the same bytes naming none (the detectors), the charset service's decoder
// in each way of handling bad bytes, and an encoded word in that charset.
//
// Input: "name\n" and the body when it starts with a letter; otherwise its
// first two bytes pick a name of iconv's list (iconv --list, sorted) and
// the rest is the body.
//
// It also watches glibc's decoders: one that reports an error after it took
// its whole input makes the MIME library read past its buffer, so every
// such decoder must be one that the reader guards the library from.
#include "text/BodyCharset.h"
#include "mime/MimeMessage.h"
#include "xCodePage.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>

namespace {

// Every charset name iconv knows, as its own list names them.
const QList<QByteArray> &IconvNames()
{
    static const QList<QByteArray> names = [] {
        QList<QByteArray> list;
        if (FILE *p = popen("iconv --list 2>/dev/null", "r")) {
            QByteArray all;
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
                all.append(buffer, qsizetype(n));
            pclose(p);
            for (QByteArray name : all.replace(',', ' ').replace('\n', ' ').split(' ')) {
                while (name.endsWith('/'))
                    name.chop(1);
                if (!name.isEmpty() && !list.contains(name))
                    list.append(name);
            }
        }
        if (list.isEmpty())
            list = {"UTF-8", "ISO-2022-JP", "ISO-2022-CN-EXT", "WINDOWS-1250", "KOI8-R", "UTF-16"};
        std::sort(list.begin(), list.end());
        return list;
    }();
    return names;
}

// Whether glibc's decoder of the charset reports an error with its whole
// input taken (its state reset first).
bool ErrorAfterWholeInput(const QByteArray &name, const QByteArray &bytes)
{
    const iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        return false;
    QByteArray out(bytes.size() * 8 + 64, '\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *o = out.data();
    size_t oLeft = size_t(out.size());
    errno = 0;
    const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    const bool bad = rc == size_t(-1) && errno != E2BIG && inLeft == 0 && !bytes.isEmpty();
    iconv_close(cd);
    return bad;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMimeLibrary();
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray name, body;
    if (!input.isEmpty() && std::isalpha(static_cast<unsigned char>(input[0]))) {
        const qsizetype nl = input.indexOf('\n');
        name = input.left(nl < 0 ? 64 : qMin<qsizetype>(nl, 64));
        body = nl < 0 ? QByteArray() : input.mid(nl + 1);
    } else if (input.size() >= 2) {
        const auto &names = IconvNames();
        const int pick = (static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]));
        name = names[pick % names.size()];
        body = input.mid(2);
    } else {
        return 0;
    }
    const QString declared = QString::fromLatin1(name);
    using namespace MailCharset;
    (void)DecodeBody(body, declared, TBodyKind::Text);
    (void)DecodeBody(body, declared, TBodyKind::Html);
    (void)DecodeBody("<html><head><meta charset=\"" + name + "\"></head><body>" + body, QString(), TBodyKind::Html);
    (void)DecodeBody(body, QString(), TBodyKind::Text);
    (void)DecodeBody(body, QString(), TBodyKind::Html);
    for (TBadBytes bad : {TBadBytes::Replace, TBadBytes::Skip, TBadBytes::Fail}) {
        QString text;
        (void)DecodeBytes(body, name.toUpper(), bad, text);
    }
    (void)DecodeCharset(body, name);
    // The same bytes as an encoded word of a header, which the MIME library
    // decodes.
    (void)DecodeHeader("=?" + name + "?B?" + body.left(256).toBase64() + "?= tail");

    // The library takes what follows "*" in a word's label for its language.
    const QByteArray label = name.left(name.indexOf('*') < 0 ? name.size() : name.indexOf('*'));
    if (ErrorAfterWholeInput(label, body) && !NamesUnsafeDecoder(label)) {
        std::fprintf(stderr, "glibc's %s decoder reports an error after taking its whole input; "
                             "the MIME library must be guarded from it (NamesUnsafeDecoder)\n",
                     label.constData());
        std::abort();
    }
    return 0;
}
