#pragma once
// The spreadsheet document engine: the text of each page goes into the
// cells of an xlsx workbook (libxlsxwriter), one cell per place on the
// page's grid of rows and columns; pictures and drawn shapes are placed
// over the cells. TgtExcelEngineEx is the form the HTML pages use: its rows
// follow the line spacing of the page's text, small text is made readable
// and pictures are left out.
#include "DocEngines.h"

#include <QHash>
#include <memory>

class TgtExcelEngine : public TgtCustomDocumentEngine
{
public:
    TgtExcelEngine();
    ~TgtExcelEngine() override;

    // All pages on one sheet, one after another; otherwise a sheet a page.
    bool Continuous() const { return FContinuous; }
    void SetContinuous(bool Value) { FContinuous = Value; }
    // Cells take the font (size and name) of their text.
    bool AutoFormatCells() const { return FAutoFormatCells; }
    void SetAutoFormatCells(bool Value) { FAutoFormatCells = Value; }
    // Layout pixels a row and a column stand for.
    double VerticalFactor() const { return FVerticalFactor; }
    void SetVerticalFactor(double Value);
    double HorizontalFactor() const { return FHorizontalFactor; }
    void SetHorizontalFactor(double Value);
    // The height of the sheet's rows, layout pixels.
    double DefaultCellHeight() const { return FDefaultCellHeight; }
    void SetDefaultCellHeight(double Value);

    // Brings a page's items into the order they are written in (rows, then
    // columns).
    virtual void AdjustTextItemList(QList<TEngineTextItem> &Items);

protected:
    void Start() override;
    void PlayMetafile(const TEnginePage &Page) override;
    void DoEndDoc() override;
    void Abandon() override;

    // A picture of the page at Pos (layout pixels).
    virtual void EncodeImage(const QImage &Bitmap, const QPoint &Pos);
    // A shape drawn as a bitmap; written when it has a width.
    virtual void EncodeShapeBitmap(const QImage &Bitmap, const QPoint &Pos);

private:
    class TBook;
    void InsertPicture(const QImage &Bitmap, const QPoint &Pos);

    std::unique_ptr<TBook> FBook;
    bool FContinuous = true;
    bool FAutoFormatCells = true;
    double FVerticalFactor = 20;
    double FHorizontalFactor = 64;
    double FDefaultCellHeight = 20;
    int FRowOffset = 0; // the first row of the page being written
};

class TgtExcelEngineEx : public TgtExcelEngine
{
public:
    TgtExcelEngineEx() = default;
    // Shapes handed to the engine (written or, without a width, not).
    int ImageCount = 0;

    // Items below 8 points are made 8 points. When the most common spacing
    // of the text lines (each gap between neighbouring line positions
    // weighted by the smaller number of items on its two lines) is above 12
    // pixels, rows are that high.
    void AdjustTextItemList(QList<TEngineTextItem> &Items) override;

protected:
    // Pictures are not written into the sheet.
    void EncodeImage(const QImage &, const QPoint &) override {}
    void EncodeShapeBitmap(const QImage &Bitmap, const QPoint &Pos) override;
};
