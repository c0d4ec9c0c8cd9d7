/*
 * Checks that a registry of QObject classes finds them by name without regard to letter case, and
 * that the first class registered under a name stays. One test works on a registry of its own; the
 * other goes through the free functions, which must all reach the same process-wide registry.
 */
#include "ClassMan.h"
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class TFirstView : public QObject
{
};
}

TEST(TClassManager, NamesCompareWithoutCaseAndFirstRegistrationStays)
{
    TClassManager reg;
    reg.RegisterClass(QStringLiteral("PDFView"), MakeClassRef<QTimer>());
    reg.RegisterClass(QStringLiteral("pdfview"), MakeClassRef<QObject>());
    EXPECT_EQ(reg.Count(), 1);

    for (const char *name : {"PDFVIEW", "pdfView", "PDFView"}) {
        TClassRef ref = reg.GetClass(QString::fromLatin1(name));
        ASSERT_TRUE(ref) << name;
        EXPECT_EQ(ref.MetaObject, &QTimer::staticMetaObject);
        std::unique_ptr<QObject> obj = ref.Create();
        ASSERT_TRUE(obj);
        EXPECT_TRUE(qobject_cast<QTimer *>(obj.get()));
    }
    EXPECT_FALSE(reg.GetClass(QStringLiteral("PDFViewer")));
    EXPECT_FALSE(reg.GetClass(QString()));
}

TEST(TClassManager, ProcessWideRoutinesShareOneRegistry)
{
    RegisterClassByName(QStringLiteral("TestOnly.ClassA"), MakeClassRef<QTimer>());
    RegisterNamedClass(MakeClassRef<QObject>(), QStringLiteral("TestOnly.ClassB"));
    // Differs from the first name only in case, so QTimer must stay even though this call comes in
    // through the other routine.
    RegisterNamedClass(MakeClassRef<QObject>(), QStringLiteral("testonly.classa"));
    EXPECT_EQ(GetRegisteredClass(QStringLiteral("TESTONLY.CLASSA")).MetaObject, &QTimer::staticMetaObject);
    EXPECT_EQ(GetRegisteredClass(QStringLiteral("testonly.classb")).MetaObject, &QObject::staticMetaObject);
}
