/*
 * Turns a MIME content type into a file extension, and tells an image format from the bytes of a
 * stream. The type lookup goes through one constant array of pairs, turned on first use into a
 * hash keyed by the lower-cased type; lookups lower-case their input too, so letter case does not
 * matter. Image detection does not use that table: it answers a small number, 0 for unknown, which
 * a second function turns into a MIME type. The two agree only by the order of that function's
 * list, so they must be changed together. Nothing here keeps state between calls apart from the
 * hash, which is not changed once built.
 */
#include "model/MimeTypes.h"

#include <QHash>
#include <mutex>

namespace {

// One row of the list below. Both pointers refer to string literals, so a row owns nothing. The
// texts are later read as Latin-1, so rows should stay within that character set.
struct TMimeEntry {
    // May hold capitals, as one audio row does; the case is folded when the hash is built, not
    // here.
    const char *Type;
    // Carries its leading dot, so a caller can append it to a base name as it stands.
    const char *Ext;
};

// Content types of common attachments with the extension each is saved
// with; a type listed twice keeps its first extension.
const TMimeEntry MimeTable[] = {
    {"animation/narrative", ".nml"}, {"audio/mp4", ".aac"}, {"audio/x-aiff", ".aif"}, {"audio/basic", ".au"},
    {"audio/x-gsm", ".gsm"}, {"audio/midi", ".kar"}, {"audio/mpegurl", ".m3u"}, {"audio/x-mpg", ".m4a"},
    {"audio/x-mpegurl", ".m3u"}, {"audio/x-scpls", ".pls"}, {"audio/vnd.qcelp", ".qcp"},
    {"audio/x-realaudio", ".ra"}, {"audio/x-pn-realaudio", ".ram"}, {"audio/x-sd2", ".sd2"},
    {"audio/prs.sid", ".sid"}, {"audio/x-wav", ".wav"}, {"audio/x-ms-wax", ".wax"},
    {"audio/x-ms-wma", ".wma"}, {"audio/x-vnd.AudioExplosion.MjuiceMediaFile", ".mjf"},
    {"image/x-jg", ".art"}, {"image/bmp", ".bmp"}, {"image/x-coreldraw", ".cdr"},
    {"image/x-coreldrawtemplate", ".cdt"}, {"image/x-corelphotopaint", ".cpt"}, {"image/vnd.djvu", ".djv"},
    {"image/gif", ".gif"}, {"image/ief", ".ief"}, {"image/x-icon", ".ico"}, {"image/x-jng", ".jng"},
    {"image/jpeg", ".jpg"}, {"image/x-coreldrawpattern", ".pat"}, {"image/pcx", ".pcx"},
    {"image/x-portable-bitmap", ".pbm"}, {"image/x-portable-graymap", ".pgm"}, {"image/x-pict", ".pict"},
    {"image/x-png", ".png"}, {"image/x-portable-anymap", ".pnm"}, {"image/x-macpaint", ".pntg"},
    {"image/x-portable-pixmap", ".ppm"}, {"image/x-psd", ".psd"}, {"image/x-quicktime", ".qtif"},
    {"image/x-cmu-raster", ".ras"}, {"image/vnd.rn-realflash", ".rf"}, {"image/x-rgb", ".rgb"},
    {"image/vnd.rn-realpix", ".rp"}, {"image/x-sgi", ".sgi"}, {"image/svg-xml", ".svg"},
    {"image/x-targa", ".targa"}, {"image/x-tiff", ".tif"}, {"image/vnd.wap.wbmp", ".wbmp"},
    {"image/xbm", ".xbm"}, {"image/x-xbitmap", ".xbm"}, {"image/x-xpixmap", ".xpm"},
    {"image/x-xwindowdump", ".xwd"}, {"text/h323", ".323"}, {"text/xml", ".xml"}, {"text/iuls", ".uls"},
    {"text/plain", ".txt"}, {"text/richtext", ".rtx"}, {"text/scriptlet", ".wsc"},
    {"text/vnd.rn-realtext", ".rt"}, {"text/webviewhtml", ".htt"}, {"text/x-component", ".htc"},
    {"text/x-vcard", ".vcf"}, {"video/x-ms-asf", ".asf"}, {"video/x-msvideo", ".avi"}, {"video/dl", ".dl"},
    {"video/dv", ".dv"}, {"video/flc", ".flc"}, {"video/fli", ".fli"}, {"video/gl", ".gl"},
    {"video/x-la-asf", ".lsf"}, {"video/x-mng", ".mng"}, {"video/mpeg", ".mp2"}, {"video/x-mpeg2a", ".mpeg"},
    {"video/quicktime", ".moov"}, {"video/vnd.mpegurl", ".mxu"}, {"video/x-qtc", ".qtc"},
    {"video/vnd.rn-realvideo", ".rv"}, {"video/x-ivf", ".ivf"}, {"video/x-ms-wm", ".wm"},
    {"video/x-ms-wmp", ".wmp"}, {"video/x-ms-wmv", ".wmv"}, {"video/x-ms-wmx", ".wmx"},
    {"video/x-ms-wvx", ".wvx"}, {"video/vnd.rn-realvideo-secure", ".rms"}, {"video/x-ms-asf-plugin", ".asx"},
    {"video/x-sgi-movie", ".movie"}, {"application/x-7z-compressed", ".7z"}, {"application/x-archive", ".a"},
    {"application/x-authorware-bin", ".aab"}, {"application/x-authorware-map", ".aam"},
    {"application/x-authorware-seg", ".aas"}, {"application/x-abiword", ".abw"},
    {"application/x-ace-compressed", ".ace"}, {"application/postscript", ".ai"},
    {"application/x-alz-compressed", ".alz"}, {"application/x-navi-animation", ".ani"},
    {"application/x-arj", ".arj"}, {"application/vnd.ms-asf", ".asf"},
    {"application/x-msdos-program", ".bat"}, {"application/x-bcpio", ".bcpio"},
    {"application/x-bzip2", ".boz"}, {"application/x-bzip", ".bz"},
    {"application/vnd.ms-cab-compressed", ".cab"}, {"application/vnd.ms-pki.seccat", ".cat"},
    {"application/x-cnc", ".ccn"}, {"application/x-cocoa", ".cco"}, {"application/x-cdf", ".cdf"},
    {"application/x-x509-ca-cert", ".cer"}, {"application/vnd.ms-htmlhelp", ".chm"},
    {"application/vnd.kde.kchart", ".chrt"}, {"application/vnd.ms-artgalry", ".cil"},
    {"application/java-vm", ".class"}, {"application/x-msclip", ".clp"}, {"application/x-cpio", ".cpio"},
    {"application/mac-compactpro", ".cpt"}, {"application/x-calquick", ".cqk"},
    {"application/x-mscardfile", ".crd"}, {"application/pkix-crl", ".crl"}, {"application/x-csh", ".csh"},
    {"application/x-dar", ".dar"}, {"application/x-dbase", ".dbf"}, {"application/x-director", ".dcr"},
    {"application/x-debian-package", ".deb"}, {"vnd.apple.installer+xml", ".dist"},
    {"application/x-apple-diskimage", ".dmg"}, {"application/msword", ".doc"}, {"application/x-dvi", ".dvi"},
    {"application/x-expandedbook", ".ebk"}, {"application/envoy", ".evy"}, {"application/vnd.fdf", ".fdf"},
    {"application/fractals", ".fif"}, {"application/vnd.kde.kivio", ".flm"},
    {"application/x-file-mirror-list", ".fml"}, {"application/x-gzip", ".gzip"},
    {"application/x-gnumeric", ".gnumeric"}, {"application/x-gtar", ".gtar"}, {"application/x-hdf", ".hdf"},
    {"application/winhlp", ".hlp"}, {"application/x-icq-hpf", ".hpf"}, {"application/mac-binhex40", ".hqx"},
    {"application/hta", ".hta"}, {"application/vnd.ms-ims", ".ims"},
    {"application/x-internet-signup", ".ins"}, {"application/x-iphone", ".iii"},
    {"application/x-iso9660-image", ".iso"}, {"application/java-archive", ".jar"},
    {"application/vnd.kde.karbon", ".karbon"}, {"application/vnd.kde.kformula", ".kfo"},
    {"application/vnd.kde.kontour", ".kon"}, {"application/vnd.kde.kpresenter", ".kpr"},
    {"application/vnd.kde.kword", ".kwd"}, {"application/x-latex", ".latex"}, {"application/x-lzh", ".lha"},
    {"application/fastman", ".lcc"}, {"application/vnd.ms-lrm", ".lrm"}, {"application/x-lzip", ".lz"},
    {"application/x-lzma", ".lzma"}, {"application/x-lzop", ".lzo"}, {"application/x-lzx", ".lzx"},
    {"application/x-msmediaview", ".m13"}, {"application/vnd.ms-project", ".mpp"},
    {"application/x-troff-man", ".man"}, {"application/x-msaccess", ".mdb"},
    {"application/x-troff-me", ".me"}, {"application/x-troff-ms", ".ms"}, {"application/x-msi", ".msi"},
    {"application/x-msmoney", ".mny"}, {"application/x-mix-transfer", ".nix"},
    {"application/x-object", ".o"}, {"application/oda", ".oda"},
    {"application/vnd.oasis.opendocument.database", ".odb"},
    {"application/vnd.oasis.opendocument.chart", ".odc"},
    {"application/vnd.oasis.opendocument.formula", ".odf"},
    {"application/vnd.oasis.opendocument.graphics", ".odg"},
    {"application/vnd.oasis.opendocument.image", ".odi"},
    {"application/vnd.oasis.opendocument.text-master", ".odm"},
    {"application/vnd.oasis.opendocument.presentation", ".odp"},
    {"application/vnd.oasis.opendocument.spreadsheet", ".ods"}, {"application/ogg", ".ogg"},
    {"application/vnd.oasis.opendocument.text", ".odt"},
    {"application/vnd.oasis.opendocument.graphics-template", ".otg"},
    {"application/vnd.oasis.opendocument.text-web", ".oth"},
    {"application/vnd.oasis.opendocument.presentation-template", ".otp"},
    {"application/vnd.oasis.opendocument.spreadsheet-template", ".ots"},
    {"application/vnd.oasis.opendocument.text-template", ".ott"}, {"application/pkcs10", ".p10"},
    {"application/x-pkcs12", ".p12"}, {"application/x-pkcs7-certificates", ".p7b"},
    {"application/pkcs7-mime", ".p7m"}, {"application/x-pkcs7-certreqresp", ".p7r"},
    {"application/pkcs7-signature", ".p7s"}, {"application/vnd.autopackage", ".package"},
    {"application/font-tdpfr", ".pfr"}, {"application/pdf", ".pdf"}, {"application/vnd.ms-pki.pko", ".pko"},
    {"application/x-perl", ".pl"}, {"application/x-icq-pnq", ".pnq"}, {"application/mspowerpoint", ".pot"},
    {"application/x-mspublisher", ".pub"}, {"application/x-quattropro", ".qpw"},
    {"application/x-quicktimeplayer", ".qtl"}, {"application/rar", ".rar"}, {"application/rdf+xml", ".rdf"},
    {"application/vnd.rn-realsystem-rjs", ".rjs"}, {"application/vnd.rn-realmedia", ".rm"},
    {"application/vnd.rmf", ".rmf"}, {"application/vnd.rn-rn_music_package", ".rmp"},
    {"application/vnd.rn-realsystem-rmx", ".rmx"}, {"application/vnd.rn-realplayer", ".rnx"},
    {"application/x-redhat-package-manager", ".rpm"}, {"application/vnd.rn-rsml", ".rsml"},
    {"application/x-rtsp", ".rtsp"}, {"application/rss+xml", ".rss"}, {"application/x-icq-scm", ".scm"},
    {"application/java-serialized-object", ".ser"}, {"application/x-msschedule", ".scd"},
    {"application/vnd.stardivision.draw", ".sda"}, {"application/vnd.stardivision.calc", ".sdc"},
    {"application/vnd.stardivision.impress", ".sdd"}, {"application/x-sdp", ".sdp"},
    {"application/set-payment-initiation", ".setpay"},
    {"application/set-registration-initiation", ".setreg"}, {"application/x-sh", ".sh"},
    {"application/x-shar", ".shar"}, {"application/presentations", ".shw"},
    {"application/x-stuffit", ".sit"}, {"application/x-stuffitx", ".sitx"}, {"application/x-koan", ".skd"},
    {"application/vnd.stardivision.math", ".smf"}, {"application/smil", ".smi"},
    {"application/futuresplash", ".spl"}, {"application/streamingmedia", ".ssm"},
    {"application/vnd.ms-pki.certstore", ".sst"}, {"application/vnd.sun.xml.calc.template", ".stc"},
    {"application/vnd.sun.xml.draw.template", ".std"}, {"application/vnd.sun.xml.impress.template", ".sti"},
    {"application/vnd.ms-pki.stl", ".stl"}, {"application/vnd.sun.xml.writer.template", ".stw"},
    {"application/softvision", ".svi"}, {"application/x-sv4cpio", ".sv4cpio"},
    {"application/x-sv4crc", ".sv4crc"}, {"application/x-shockwave-flash", ".swf"},
    {"application/vnd.sun.xml.calc", ".sxc"}, {"application/vnd.sun.xml.impress", ".sxi"},
    {"application/vnd.sun.xml.math", ".sxm"}, {"application/vnd.sun.xml.writer", ".sxw"},
    {"application/vnd.sun.xml.writer.global", ".sxg"}, {"application/x-troff", ".t"},
    {"application/x-tar", ".tar"}, {"application/x-tcl", ".tcl"}, {"application/x-tex", ".tex"},
    {"application/x-texinfo", ".texi"}, {"application/x-bzip-compressed-tar", ".tbz"},
    {"application/x-compressed-tar", ".tgz"}, {"application/x-lzma-compressed-tar", ".tlz"},
    {"application/x-msterminal", ".trm"}, {"application/dsptype", ".tsp"},
    {"application/x-bittorrent", ".torrent"}, {"application/t-time", ".ttz"},
    {"application/x-xz-compressed-tar", ".txz"}, {"application/x-icq", ".uin"},
    {"application/x-url-list", ".urls"}, {"application/x-ustar", ".ustar"}, {"application/x-cdlink", ".vcd"},
    {"application/vnd.stardivision.writer", ".vor"}, {"application/x-cnet-vsl", ".vsl"},
    {"application/vnd.ms-works", ".wcm"}, {"application/x-ms-wmd", ".wmd"}, {"application/x-ms-wms", ".wms"},
    {"application/x-ms-wmz", ".wmz"}, {"application/wordperfect5.1", ".wp5"},
    {"application/wordperfect", ".wpd"}, {"application/vnd.ms-wpl", ".wpl"},
    {"application/x-mswrite", ".wri"}, {"application/vnd.adobe.xfdf", ".xfdf"},
    {"application/x-msexcel", ".xls"}, {"application/x-xpinstall", ".xpi"},
    {"application/vnd.ms-xpsdocument", ".xps"}, {"application/vnd.sun.xml.draw", ".xsd"},
    {"application/vnd.mozilla.xul+xml", ".xul"}, {"application/x-compress", ".z"},
    {"application/x-zoo", ".zoo"}, {"application/x-zip-compressed", ".zip"}, {"text/vnd.wap.wml", ".wml"},
    {"application/vnd.wap.wmlc", ".wmlc"}, {"text/vnd.wap.wmlscript", ".wmls"},
    {"application/vnd.wap.wmlscriptc", ".wmlsc"}, {"text/x-asm", ".asm"}, {"text/x-pascal", ".p"},
    {"text/x-csharp", ".cs"}, {"text/x-csrc", ".c"}, {"text/x-c++src", ".c++"}, {"text/x-chdr", ".h"},
    {"text/x-c++hdr", ".h++"}, {"text/x-java", ".java"}, {"text/css", ".css"}, {"text/javascript", ".js"},
    {"text/html", ".htm"}, {"server-parsed-html", ".shtml"}, {"text/sgml", ".sgm"},
};

// Answers a reference to a single hash shared by all callers. C++ lets one thread run the
// initialiser of a local static while others wait, so the first calls may come from several
// threads without a lock. This holds only while the hash stays const: code that adds rows at run
// time would need its own locking.
const QHash<QString, QString> &Table()
{
    // Built on first use; QHash is safe for concurrent reading afterwards.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const TMimeEntry &e : MimeTable) {
            // The key has to be folded exactly as MimeTypeToExt folds its argument. Without this,
            // a row written with capitals could never be found, because the lookup always asks in
            // lower case.
            const QString key = QString::fromLatin1(e.Type).toLower();
            // QHash::insert replaces the value of a key it already holds, so without this test the
            // last row of a repeated type would win instead of the first. The test runs on the
            // folded key, so two rows that differ only in case also count as repeats. Row order in
            // the list therefore matters: put the preferred extension first.
            if (!t.contains(key))
                t.insert(key, QString::fromLatin1(e.Ext));
        }
        return t;
    }();
    return table;
}

} // namespace

// Spaces around the type and its letter case are ignored: " Image/JPEG " becomes "image/jpeg" and
// gives ".jpg". Parameters are not cut off, so the caller has to pass the bare type; "text/html;
// charset=utf-8" is no key, while "text/html" gives ".htm".
QString MimeTypeToExt(const QString &contentType)
{
    // QHash::value answers a default-constructed QString for a key it lacks, so an unknown or
    // empty type gives an empty string and adds nothing to the shared hash, as a non-const
    // operator[] would.
    return Table().value(contentType.trimmed().toLower());
}

// Counts distinct types after case folding, not rows of the list, so a repeated type counts once.
// The call builds the hash if no lookup has done so yet.
int MimeTypeTableSize()
{
    return int(Table().size());
}

// Looks from the stream's current position, not from its start, and puts the position back after
// each look, so the caller can go on to read the image from the same place. The stream must be
// open for reading and able to seek. Answers 1 for JPEG, 2 for GIF, 3 for PNG, 4 for BMP, 5 for
// TIFF and 0 when nothing matches. Only signatures are compared; the rest of the image is not
// examined, so a match does not mean that it can be decoded.
int DetectImageType(QIODevice &stream)
{
    // The size of the whole stream, not of what follows the current position. The size tests below
    // therefore do not promise that a look gets all the bytes it asks for.
    const qint64 size = stream.size();
    const qint64 pos = stream.pos();
    // Each look starts at the same place because the position is restored before the bytes are
    // handed back. Near the end of the stream the answer is shorter than count, and it is empty at
    // the end itself.
    auto peek = [&](qint64 count) {
        QByteArray bytes = stream.read(count);
        stream.seek(pos);
        return bytes;
    };
    // The size is tested first, so a stream of 13 bytes or fewer is not read here at all. Three
    // bytes are enough, whatever version digits follow them.
    if (size > 13 && peek(3) == "GIF")
        return 2;
    if (size > 14 && peek(2) == "BM")
        return 4;
    if (size > 8) {
        const QByteArray head = peek(8);
        // The length is given because the signature is binary. A shorter head simply compares
        // unequal, so this test needs no length check of its own.
        if (head == QByteArray("\x89PNG\r\n\x1a\n", 8))
            return 3;
        // The length check must come before head[2] and head[3] are used: a 10-byte stream
        // standing at position 7 passes the size test above but yields only 3 bytes. The value 42
        // is accepted in either byte order after either mark, for example II 2A 00 or MM 00 2A.
        if (head.size() >= 4 && (head.startsWith("II") || head.startsWith("MM"))
            && ((head[2] == 0x2A && head[3] == 0) || (head[2] == 0 && head[3] == 0x2A)))
            return 5;
    }
    // JPEG comes last because its marker is searched for, not expected at the first byte. Tried
    // earlier, it could claim a GIF, BMP, PNG or TIFF that happens to hold these three bytes near
    // its start. There is no size test: an empty window finds nothing and leads to 0.
    const QByteArray window = peek(152);
    const qsizetype at = window.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    // The window is as long as the last accepted offset needs: a marker at 149 takes bytes 149 to
    // 151, the last of the 152 read. Change the two numbers together.
    if (at >= 0 && at < 150)
        return 1;
    return 0;
}

// The inverse side of DetectImageType: takes its number and answers the MIME type, or an empty
// string for 0 and anything else outside 1 to 5.
QString ImageTypeMime(int kind)
{
    // The order is that of the numbers DetectImageType returns, shifted by one because 0 has no
    // entry: 3 reads types[2], "image/png". A new format goes at the end, and the upper bound
    // below grows with it.
    static const char *const types[] = {"image/jpeg", "image/gif", "image/png", "image/bmp", "image/tiff"};
    return kind >= 1 && kind <= 5 ? QString::fromLatin1(types[kind - 1]) : QString();
}

// True only for the disposition notification type, in any letter case; "message/delivery-status"
// gives false. Unlike MimeTypeToExt it does not trim, so surrounding spaces or parameters make the
// comparison fail.
bool IsDeliveryNotificationType(QAnyStringView contentType)
{
    return QAnyStringView::compare(contentType, QLatin1String("message/disposition-notification"), Qt::CaseInsensitive)
           == 0;
}
