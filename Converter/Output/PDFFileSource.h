#pragma once
// A PDF file as qpdf reads it, opened only while it is read: a merge of
// thousands of files keeps every source document open until the merged
// file is written, but never more than a few dozen files at a time. The
// least recently read file is closed first and opened again when it is
// read again.
#include <QString>
#include <memory>
#include <qpdf/InputSource.hh>

class TPDFFileSource final : public InputSource
{
public:
    // At most this many files are open at a time, over all sources.
    static constexpr int MaxOpenFiles = 48;

    // Raises std::runtime_error when FileName cannot be opened.
    explicit TPDFFileSource(const QString &FileName);
    ~TPDFFileSource() override;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const &getName() const override { return FName; }
    qpdf_offset_t tell() override { return FPosition; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { FPosition = 0; }
    size_t read(char *buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    std::string FName;
    QString FFileName;
    qpdf_offset_t FPosition = 0;
    qpdf_offset_t FSize = 0;
};
