#pragma once
// The base of the About box and the process-wide About-box class that the
// help module shows.
#include <QDialog>
#include <functional>

class TBaseAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TBaseAboutForm(QWidget *Parent = nullptr) : QDialog(Parent) {}
};

// Shows the program's About box modally (the About-box class's Execute);
// empty until the About box registers itself.
extern std::function<void()> AboutDialogClass;
