// Fuzz target for the tolerant XML reader: any bytes must parse without a
// crash or a sanitizer report, and the tree must be writable afterwards,
// decoded or not.
#include "xXML.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<TxmlNode> root;
    try {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        root = LoadXMLStream(&in);
    } catch (const EXMLError &) {
        return 0;
    }
    QBuffer raw;
    raw.open(QIODevice::WriteOnly);
    root->SaveToStream(&raw);

    // Decode every value and attribute, then write again and read that back.
    std::function<void(TxmlNode *)> touch = [&](TxmlNode *n) {
        n->Value();
        n->AttrText();
        n->GetPath();
        for (TxmlNode *child : n->Children())
            touch(child);
    };
    touch(root.get());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    root->SaveToStream(&out);
    QBuffer again;
    again.setData(out.data());
    again.open(QIODevice::ReadOnly);
    try {
        auto second = LoadXMLStream(&again);
        second->Check();
    } catch (const EXMLError &) {
    }
    return 0;
}
