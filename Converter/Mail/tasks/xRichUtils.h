#pragma once
// RTF files turned into DOCX in place.
#include <QString>

// Converts the RTF file FileName into a DOCX document under the same name.
// A file that does not begin with "{\rtf1" is left untouched (true: nothing
// to do). RemoveFormFeeds drops form feeds from the file first. UseWord tries
// the word-processor route first. On failure the file keeps its name and
// content, and Error (when given) tells why.
[[nodiscard]] bool ConvertRTFFileToDocx(const QString &fileName, bool removeFormFeeds, bool useWord,
                                        QString *error = nullptr);
