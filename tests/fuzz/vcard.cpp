// Fuzz target: vCard files through the mail file request (a ".vcf" file
// gives an empty message with a contact face), every contact field asked.
#include "model/ContactIntf.h"
#include "Exceptions.h"
#include "message/FileMailMsg.h"
#include "MailFuzzWalk.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InitializeMailModules();
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.vcf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        auto request = TFileMailMsgRequest::Create(path, true);
        WalkFuzzMessage(request->OpenMessage());
        if (auto contact = Supports<IContact>(request))
            for (int f = cfFullName; f <= cfAvatar; ++f)
                (void)contact->GetField(TContactField(f));
    } catch (const Exception &) {
    }
    return 0;
}
