#pragma once
// A workbook that libxlsxwriter writes. The library writes only by file
// name, and parts of its work go through temporary files whose write errors
// it does not see: it writes into the run's private folder, and its result
// counts only when its close succeeded and the package reads back whole.
// Then the bytes go to the output through the output routine's checked
// writes.
#include <QByteArray>
#include <QIODevice>

struct lxw_workbook;

class TXlsxFile
{
public:
    // Starts a new workbook. Raises Exception when it cannot be made.
    TXlsxFile();
    // An unclosed workbook is closed and dropped.
    ~TXlsxFile();
    TXlsxFile(const TXlsxFile &) = delete;
    TXlsxFile &operator=(const TXlsxFile &) = delete;

    lxw_workbook *Book() const { return FBook; }
    // Closes the workbook and writes the whole file into Out. Raises
    // Exception with the reason (the system's, where a write failed).
    void CloseInto(QIODevice &Out);

private:
    QByteArray FFolder; // the run's private folder, for the library
    QByteArray FName;   // the file the library writes
    lxw_workbook *FBook = nullptr;
};
