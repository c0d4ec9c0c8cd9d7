#include "ConvOptions.h"
#include <QDir>

TConverterOptions::TConverterOptions() = default;
TConverterOptions::~TConverterOptions() = default;

QString TConverterOptions::LogPath() const
{
    QString path = FLogPathCmd.isEmpty() ? QDir::tempPath() : FLogPathCmd;
    if (!path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += path.contains(u'\\') && !path.contains(u'/') ? u'\\' : u'/';
    return path;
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
