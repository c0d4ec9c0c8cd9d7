/*
 * Picks the job log folder and moves the options to and from a store; the XML overloads only wrap
 * the ini in a property store and call the virtual pair, so an override of that pair serves both.
 */
#include "ConvOptions.h"
#include "xFileUtil.h"
#include "dmProject.h"

#include <QDir>

TConverterOptions::TConverterOptions() = default;
TConverterOptions::~TConverterOptions() = default;

QString TConverterOptions::LogPath() const
{
    // The field keeps the text as it was set, so the trim is repeated here.
    return HasLogFolder() ? IncludeTrailingSlash(FLogPathCmd.trimmed()) : DefaultLogFolder();
}

bool TConverterOptions::HasLogFolder() const
{
    const QString path = FLogPathCmd.trimmed();
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

QString TConverterOptions::DefaultLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME counts as unset.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Halvenport/") + (ProductName.isEmpty() ? QStringLiteral("Quillmont") : ProductName)
           + QStringLiteral("/Logs/");
}

void TConverterOptions::Save(IPropertyStore &Store) const
{
    SaveNestedObject(*this, Store, false);
}

void TConverterOptions::Load(IPropertyStore &Store)
{
    LoadNestedObject(*this, Store);
}

void TConverterOptions::Save(IXMLIni &Ini) const
{
    TXMLIniPropertyStore store(Ini);
    Save(store);
}

void TConverterOptions::Load(IXMLIni &Ini)
{
    TXMLIniPropertyStore store(Ini);
    Load(store);
}
