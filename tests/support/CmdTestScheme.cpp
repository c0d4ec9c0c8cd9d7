/*
 * Parses a fixed XML text into a tree and hands out command-key tables built on its "cmd",
 * "converters" and "filter" elements. While a scheme object lives, the global PropertiesClass
 * factory makes TCmdTestProperties; the destructor puts the earlier factory back. Objects that
 * overlap must therefore go in reverse order of creation, or the test factory stays installed.
 */
#include "CmdTestScheme.h"

#include "dmProject.h"

QByteArray CmdTestSchemeXML()
{
    // In this raw string the \n in the title comment stays a backslash and an n, while &amp; is
    // decoded by the parser. The value fitBogus names no member of TFit.
    return QByteArray(R"xml(<scheme>
 <converters>
  <convert value="PDF"><wizard caption="Adobe PDF"/></convert>
  <group><convert value="TXT"><wizard caption="Plain text"/></convert></group>
  <convert value="HTML" options="nocmd"/>
 </converters>
 <filter><item ext="eml" primary="true"/><item ext="msg" primary="true"/><item ext="txt"/></filter>
 <cmd>
  <example>{source} {destination} -c PDF</example>
  <category name="PDF options" index="600">
   <key name="quality" property="PDF.Quality" desc="Quality &amp; size"><description caption="Image quality" value_format="%d %%"/></key>
   <key name="zoom" property="PDF.Zoom" desc="Zoom"/>
   <key name="title" property="PDF.Title" desc="Document title"><comment value="Line one\nLine two"/></key>
   <key name="password" property="PDF.Password" desc="Open password"/>
   <key name="fit" property="PDF.Fit" desc="Fit to paper">
    <subkey name="(n)one" value="fitNone"/>
    <subkey name="(w)idth" value="fitWidth" desc="Fit the width"/>
    <subkey name="(p)age" value="fitPage"/>
    <subkey name="bogus" value="fitBogus"/>
   </key>
   <key name="parts" property="PDF.Parts" desc="Page parts"/>
   <key name="-compress" property="PDF.Compress" desc="Compress streams"><description visible="false"/></key>
   <key name="fq" property="Format.Quality" desc="Quality of the current format"/>
   <example>{source} -fit w</example>
  </category>
  <key name="pack" options="ignore"/>
 </cmd>
</scheme>)xml");
}

TCmdTestScheme::TCmdTestScheme()
{
    FSavedProperties = PropertiesClass;
    PropertiesClass = [] { return std::make_unique<TCmdTestProperties>(); };
    TxmlParser parser;
    parser.LoadFromBytes(CmdTestSchemeXML());
    // Ownership passes to FRoot, so the tree outlives the local parser.
    FRoot = parser.TakeRoot();
}

TCmdTestScheme::~TCmdTestScheme()
{
    PropertiesClass = FSavedProperties;
}

// Accepts the scheme element as the root itself or below it, and gives null without one. The node
// belongs to FRoot and must not be used after the scheme object is gone.
TxmlNode *TCmdTestScheme::Node(const QString &Name) const
{
    TxmlNode *scheme = FRoot->IsName(QStringLiteral("scheme")) ? FRoot.get() : FRoot->FindNode(QStringLiteral("scheme"));
    return scheme ? scheme->FindNode(Name) : nullptr;
}

std::unique_ptr<TXMLCommandKeys> TCmdTestScheme::MakeKeys() const
{
    return std::make_unique<TXMLCommandKeys>(Node(QStringLiteral("cmd")), Node(QStringLiteral("converters")),
                                             Node(QStringLiteral("filter")));
}
