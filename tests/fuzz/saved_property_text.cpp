// Settings values are read back from files a user can edit: every text must
// either be assigned or leave the property as it is, for every kind.
#include "ConvOptions.h"
#include "FileFilter.h"
#include "FilterProp.h"
#include "cmProp.h"
#include <QString>
#include <cstddef>
#include <cstdint>

namespace {
void FeedAll(QObject &obj, const QString &text)
{
    const QMetaObject &meta = *obj.metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        // Log names would create files.
        if (QByteArray(prop.name()).contains("Log"))
            continue;
        PropertyFromText(obj, prop, text);
        PropertyToText(obj, prop);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TAdvancedFilterSize::ParseSizeText(text);
    TConverterOptions options;
    FeedAll(options, text);
    TFilterProperties filter;
    FeedAll(filter, text);
    TCustomProperties props;
    try {
        FeedAll(props, text);
    } catch (const Exception &) {
    }
    TMemPropertyStore store;
    store.WriteValue(QStringLiteral("SortOrder"), text);
    options.Load(store);
    return 0;
}
