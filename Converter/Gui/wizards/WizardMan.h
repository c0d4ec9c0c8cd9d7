#pragma once
// The registry of wizard pages: page names of the wizard definitions
// ("SelectFolder", "SelectFile", ...) to the frame classes that show them.
// Names compare without regard to case; registering a name again replaces
// its class. Page modules register while the program starts.
#include <QHash>
#include <QString>
#include <functional>

class QWidget;
class TCommonWizardFrame;

// Makes a page with its Qt parent, which owns it.
using TWizardFrameClass = std::function<TCommonWizardFrame *(QWidget *Parent)>;

template <class T>
TWizardFrameClass MakeWizardFrameClass()
{
    return [](QWidget *Parent) -> TCommonWizardFrame * { return new T(Parent); };
}

class TWizardManager
{
public:
    void RegisterClass(TWizardFrameClass FrameClass, const QString &PageName);
    // Takes a name out again (a test's stand-in page).
    void UnregisterClass(const QString &PageName);
    // The class of a page name; an empty class when the name is unknown.
    TWizardFrameClass GetFrameClass(const QString &PageName) const;
    bool Exists(const QString &PageName) const { return static_cast<bool>(GetFrameClass(PageName)); }

private:
    QHash<QString, TWizardFrameClass> FClasses; // key: the name in lower case
};

// The process-wide registry.
TWizardManager &WizardManager();

void RegisterWizardFrame(TWizardFrameClass FrameClass, const QString &PageName);
void RegisterNamedWizardFrame(const QString &PageName, TWizardFrameClass FrameClass);
