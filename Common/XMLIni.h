#pragma once
// TXMLIni, the settings store of XMLIniIntf.h. Writing a file is atomic: the
// new text replaces the old file only once it is complete. A file that was
// read but was not a whole document (cut short, not XML) is kept aside under
// a ".bad" name before the first write replaces it.
//
// The store holds its top node and its open key as shared_ptrs that share
// the ownership of their tree (see XMLImpl.h): a second cursor, and every
// face the store hands out, keep the tree they were made over alive when
// the store rereads its file or goes.
#include "XMLIniIntf.h"
#include "xXML.h"

class QIODevice;

class TXMLIni : public IXMLIni
{
public:
    // Reads the file (an empty tree when it is missing); the store owns the
    // tree and the top node "Root" is the open key.
    explicit TXMLIni(const QString &fileName);
    // Reads the stream; Flush writes back to it at its position then. The
    // stream is not owned and must outlive the store.
    explicit TXMLIni(QIODevice *stream);
    // Works on an existing tree (not owned); no key is open.
    explicit TXMLIni(TxmlNode *node);
    // A second cursor over another store's tree (not owned): its top node,
    // its open key and its file name.
    explicit TXMLIni(const IXMLIni &other);
    ~TXMLIni() override;

    void SetFileName(const QString &fileName) override;
    QString GetFileName() const override { return FFileName; }
    bool GetReadOnly() const override { return FReadOnly; }
    void SetKeyNode(const IXMLNodePtr &node) override;
    IXMLNodePtr GetKeyNode() const override;
    IXMLNodePtr GetCurrent() const override { return GetKeyNode(); }
    IXMLNodePtr GetRoot() const override;
    void SetRoot(const IXMLNodePtr &node) override;
    void SetReadOnly(bool value) override { FReadOnly = value; }
    TXMLIniBookmark GetBookmark() const override;
    void SetBookmark(TXMLIniBookmark value) override;
    void SectionClear() override;
    void SectionDelete() override;
    int SectionCount() const override;
    // False when the store could not be written (FlushError says why).
    bool Flush() override;
    // The reason the last Flush answered false ("No space left on device").
    QString FlushError() const { return FFlushError; }
    void Reload() override;
    bool Check() const override;
    void AddItem() override;
    void MergeFileName() override;
    bool FindKey(const QString &key) override;
    bool OpenKey(const QString &key, bool canCreate, int index = -1) override;
    bool OpenKey(const QString &key, const QString &selector, bool canCreate) override;
    IXMLNodePtr MoveKey(const QString &fromKey, const QString &toKey) override;
    void WriteString(const QString &name, const QString &value) override;
    QString ReadString(const QString &name, const QString &def) const override;
    void WriteInteger(const QString &name, int value) override;
    int ReadInteger(const QString &name, int def) const override;
    void WriteBool(const QString &name, bool value) override;
    bool ReadBool(const QString &name, bool def) const override;
    TRect ReadRect(const QString &name, const TRect &def) const override;
    void WriteRect(const QString &name, const TRect &value) override;
    TPoint ReadPoint(const QString &name, const TPoint &def) const override;
    void WritePoint(const QString &name, const TPoint &value) override;
    void WriteList(const QString &name, const QString &text, int limit = 0) override;
    QString ReadList(const QString &name) const override;
    int ReadOrdValue(const QString &name, const QString &enumNames, int def) const override;
    void WriteOrdValues(const QString &name, const QString &enumNames, int value) override;
    void Sort() override {}

    // The name of the one element that holds the keys in the file: written
    // as the document's single top element, so that the file is a
    // well-formed document. A file without it (keys as several top
    // elements) is still read. Empty (the default): keys are top elements.
    void SetDocumentElement(const QString &name);
    QString DocumentElement() const { return FDocElement; }

    TxmlNode *KeyNode() const { return FNode.get(); }
    TxmlNode *Root() const { return FRoot.get(); }

private:
    void ReadFile();
    bool KeepAside();
    // Lifts the keys out of the document element into the top node.
    void UnwrapDocument();
    TxmlNode *ValueKey() const; // the open key for values: raises without one or on the top node
    TxmlNode *AnyKey() const;   // the open key, the top node accepted
    const std::shared_ptr<TxmlNode> &StartOf(const QString &key) const;
    TxmlNode *Walk(TxmlNode *start, const QString &key, bool canCreate) const;

    QString FFileName;
    std::shared_ptr<TxmlNode> FNode; // the open key
    bool FReadOnly = false;
    QIODevice *FStream = nullptr; // not owned
    // The top node; owns its tree when the store read it, owns nothing over
    // a tree given by its node.
    std::shared_ptr<TxmlNode> FRoot;
    bool FDamaged = false; // the file read was not a whole document
    QString FDocElement;
    QString FFlushError;
};

// Writes the settings the user changed (Flush), raising EInOutError "Cannot
// save the settings" with the file and the reason when that fails: they must
// not be taken for saved.
void SaveSettingsStore(IXMLIni &Ini);
