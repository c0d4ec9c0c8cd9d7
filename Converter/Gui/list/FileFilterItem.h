#pragma once
// The object behind each entry of the main window's file-type filter: the
// entry's extensions (";"-separated, without dots; "*" for all files), its
// picture and what a click on it does.
#include <QObject>
#include <QString>
#include <functional>

class TFileFilterItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
public:
    explicit TFileFilterItem(QObject *Parent = nullptr) : QObject(Parent) {}

    QString Filter() const { return FFilter; }
    void SetFilter(const QString &Value) { FFilter = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }
    const std::function<void(TFileFilterItem *)> &OnClick() const { return FOnClick; }
    void SetOnClick(std::function<void(TFileFilterItem *)> Value) { FOnClick = std::move(Value); }

private:
    QString FFilter;
    int FImageIndex = -1;
    std::function<void(TFileFilterItem *)> FOnClick;
};
