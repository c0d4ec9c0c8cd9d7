#pragma once
// A mail file cut short, as a download cut off leaves it, read through the
// one route attachments leave by: every attachment of the cut file (and of
// the messages it holds, a few levels deep) is handed out with exactly the
// bytes the whole file gives for it, or refused with a reason. A short or
// empty file is never told to be the attachment.
#include "message/AttachHandOut.h"
#include "Exceptions.h"
#include "model/MailMsgIntf.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace MailCutWalk {

struct THandedOut
{
    bool Given = false;
    QByteArray Md5;     // of the bytes handed out
    qint64 Written = 0; // bytes handed out
    qint64 Told = -1;   // the size the list tells (-1: none)
    QString Reason;     // why it was refused
    QString Place;      // its place by index: "1", "1/0" for the first of the second's message
};

// Attachments by their place: their name, "inner.msg/note.txt" for one of
// the message an attachment opens as, "a.txt#2" for the second of a name.
using THandOuts = std::map<QString, THandedOut>;

// Opens a message from the bytes of a mail file; null or an exception when
// it cannot be.
using TOpen = std::function<std::shared_ptr<IMailMessage>(const QByteArray &)>;

// Why a message of the walk is not whole, by its prefix ("" for the file's
// own, "inner.msg/" for the one an attachment opens as): its file refused,
// the attached message refused, or the message says its file ends inside
// it. Attachments it holds may be missing then.
using TSaid = std::map<QString, QString>;

inline void HandOutAll(const std::shared_ptr<IMailMessage> &msg, THandOuts &out, const QString &prefix = {},
                       int depth = 0, const QString &placePrefix = {}, TSaid *said = nullptr)
{
    if (!msg || depth > 3)
        return;
    if (said)
        if (const auto parts = Supports<IMailWholeParts>(msg); parts && !parts->MessageCutReason().isEmpty())
            (*said)[prefix] = parts->MessageCutReason();
    const auto attaches = msg->Attaches();
    std::map<QString, int> seen;
    for (int i = 0; attaches && i < attaches->Count() && i < 32; ++i) {
        const auto a = attaches->GetAttach(i);
        const QString name = a->FileName();
        const int n = ++seen[name];
        const QString key = prefix + name + (n > 1 ? QStringLiteral("#%1").arg(n) : QString());
        THandedOut h;
        h.Place = placePrefix + QString::number(i);
        if (auto *whole = dynamic_cast<IMailAttachWhole *>(a.get()))
            h.Told = whole->WholeSize();
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        try {
            h.Written = HandOutAttachment(*a, target);
            h.Given = true;
            h.Md5 = QCryptographicHash::hash(target.data(), QCryptographicHash::Md5);
        } catch (const Exception &e) {
            h.Reason = e.Message();
        }
        out[key] = h;
        std::shared_ptr<IMailMessage> inner;
        try {
            inner = a->AsMailMessage();
        } catch (const Exception &e) {
            if (said)
                (*said)[key + u'/'] = e.Message().isEmpty() ? QStringLiteral("(refused)") : e.Message();
        }
        HandOutAll(inner, out, key + u'/', depth + 1, h.Place + u'/', said);
    }
}

inline THandOuts HandOutAll(const TOpen &open, const QByteArray &bytes, TSaid *said = nullptr)
{
    THandOuts out;
    try {
        HandOutAll(open(bytes), out, {}, 0, {}, said);
    } catch (const Exception &e) {
        // A file that does not open hands nothing out, and says why.
        if (said)
            (*said)[QString()] = e.Message().isEmpty() ? QStringLiteral("(refused)") : e.Message();
    }
    return out;
}

// Attachments of the whole file's walk that the cut's walk lacks (by name
// and by place) with no word: neither a message on their way says it is not
// whole nor an attachment on their way was refused.
inline QStringList CheckUnsaid(const THandOuts &whole, const THandOuts &cut, const TSaid &said)
{
    QStringList faults;
    for (const auto &entry : whole) {
        // Named, not bound: a lambda takes no structured binding in every
        // compiler the fuzz targets are built with.
        const QString &key = entry.first;
        const THandedOut &w = entry.second;
        if (cut.count(key)
            || std::any_of(cut.begin(), cut.end(), [&w](const auto &e) { return e.second.Place == w.Place; }))
            continue;
        bool told = said.count(QString()) > 0;
        for (qsizetype slash = key.indexOf(u'/'); !told && slash >= 0; slash = key.indexOf(u'/', slash + 1)) {
            const QString way = key.left(slash);
            const auto on = cut.find(way);
            told = said.count(way + u'/') > 0 || (on != cut.end() && !on->second.Given);
        }
        if (!told)
            faults << key + QStringLiteral(": absent without a word");
    }
    return faults;
}

// What went wrong with one cut file, against the whole file's hand-outs.
inline QStringList CheckCut(const THandOuts &whole, const THandOuts &cut)
{
    QStringList faults;
    for (const auto &entry : cut) {
        const QString &key = entry.first;
        const THandedOut &h = entry.second;
        if (!h.Given) {
            if (h.Reason.trimmed().isEmpty())
                faults << key + QStringLiteral(": refused without a reason");
            continue;
        }
        auto w = whole.find(key);
        // Properties a cut file lost may have renamed the attachment (and
        // moved it in a list that sorts by name): one with its bytes, when
        // none has its name.
        if (w == whole.end())
            w = std::find_if(whole.begin(), whole.end(),
                             [&h](const auto &e) { return e.second.Given && e.second.Md5 == h.Md5; });
        if (w == whole.end() || !w->second.Given)
            faults << key + QStringLiteral(": %1 bytes handed out, none in the whole file").arg(h.Written);
        else if (w->second.Md5 != h.Md5)
            faults << key + QStringLiteral(": %1 bytes handed out, not the whole file's %2").arg(h.Written).arg(w->second.Written);
        if (h.Told >= 0 && h.Told != h.Written)
            faults << key + QStringLiteral(": listed as %1 bytes, %2 handed out").arg(h.Told).arg(h.Written);
    }
    return faults;
}

// The offsets at which a TNEF stream's attributes end (none for another
// file): a stream cut there is a whole stream of fewer attributes, which no
// reader can tell from one written so.
inline std::set<qsizetype> TnefAttributeEnds(const QByteArray &bytes)
{
    std::set<qsizetype> ends;
    const auto u32 = [&bytes](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
               | quint32(quint8(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 6 || u32(0) != 0x223E9F78u)
        return ends;
    for (qsizetype at = 6; at + 9 <= bytes.size();) {
        at += 9 + qsizetype(u32(at + 5)) + 2;
        if (at > bytes.size())
            break;
        ends.insert(at);
    }
    return ends;
}

// The file cut after every Step-th byte (and one byte short of its end):
// the faults of every cut, each with where it was cut. Unsaid: also an
// attachment missing from a cut without a word (CheckUnsaid), where the
// cut can be told.
inline QStringList CheckCuts(const TOpen &open, const QByteArray &bytes, qsizetype step, bool unsaid = false)
{
    const THandOuts whole = HandOutAll(open, bytes);
    QStringList faults;
    std::vector<qsizetype> cuts;
    for (qsizetype at = 1; at < bytes.size(); at += qMax<qsizetype>(step, 1))
        cuts.push_back(at);
    if (bytes.size() > 1)
        cuts.push_back(bytes.size() - 1);
    const std::set<qsizetype> wholeEnds = TnefAttributeEnds(bytes);
    for (const qsizetype at : cuts) {
        TSaid said;
        const THandOuts cut = HandOutAll(open, bytes.left(at), &said);
        const bool told = unsaid && !wholeEnds.count(at);
        for (const QString &fault : CheckCut(whole, cut) + (told ? CheckUnsaid(whole, cut, said) : QStringList()))
            faults << QStringLiteral("cut at %1: ").arg(at) + fault;
    }
    return faults;
}

} // namespace MailCutWalk
