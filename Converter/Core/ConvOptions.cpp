#include "ConvOptions.h"
#include "xFileUtil.h"

TConverterOptions::TConverterOptions() = default;
TConverterOptions::~TConverterOptions() = default;

QString TConverterOptions::LogPath() const
{
    return FLogPathCmd.isEmpty() ? GetTempDir() : IncludeTrailingSlash(FLogPathCmd);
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
