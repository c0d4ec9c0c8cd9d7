/*
 * Filters the rows of a file list by the text of a search box. A change of the text starts a named
 * timer anew, and when it fires the helper compares the text with the searched fields of each
 * record and marks the rows to hide, inside one view update. The helper also watches the view's
 * key presses and passes typed characters to the box, which leads to the same delayed search.
 * Clear empties the box without starting that chain.
 */
#include "list/SearchEdit.h"

#include "list/FileStore.h"
#include "list/FileView.h"
#include "framework/GuiClock.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"
#include "dmProject.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {

QIcon SearchPicture()
{
    // Built on the first call and then kept; if the file cannot be opened, the empty icon is kept
    // as well.
    static const QIcon icon = [] {
        QFile file(FindBuiltinResource(QStringLiteral("SEARCHEDITICO")));
        return file.open(QIODevice::ReadOnly) ? SvgIcon(file.readAll()) : QIcon();
    }();
    return icon;
}

// The number goes into the timer's name, so that two helpers do not reset or delete each other's
// timer.
int NextSearchSerial()
{
    static int serial = 0;
    return ++serial;
}

} // namespace

TSearchEdit::TSearchEdit(QWidget *Parent) : QLineEdit(Parent)
{
    setObjectName(QStringLiteral("edSearch"));
    setPlaceholderText(QStringLiteral("Search"));
    setClearButtonEnabled(false);
    addAction(SearchPicture(), QLineEdit::LeadingPosition);
}

void TSearchEdit::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Escape) {
        // Clearing a box that held text emits textChanged, so the helper shows all rows again
        // after its usual delay.
        clear();
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------

TSearchHelper::TSearchHelper(TSearchEdit *AedSearch, std::vector<TMemField *> ASearchFields, TFileViewTree *AView)
    : edSearch(AedSearch), View(AView), SearchFields(std::move(ASearchFields)), FSerial(NextSearchSerial())
{
    connect(edSearch, &QLineEdit::textChanged, this, [this] { GuardedCall([this] { OnTextChanged(); }); });
    View->installEventFilter(this);
}

TSearchHelper::~TSearchHelper()
{
    DelGuiTimer(TimerName());
    if (Timers)
        Timers->DelTimers(this);
}

QString TSearchHelper::TimerName() const
{
    return QStringLiteral("SearchTimer%1").arg(FSerial);
}

void TSearchHelper::Clear()
{
    // With its signals on, the emptied box would start the timer for a new search.
    const QSignalBlocker quiet(edSearch);
    edSearch->clear();
    DelGuiTimer(TimerName());
}

void TSearchHelper::OnTextChanged()
{
    // Only the last of several quick changes searches.
    AddGuiTimer(SearchDelay, TimerName(), TAllTimersEvent(this, &TSearchHelper::OnSearchTimer), toReset);
}

void TSearchHelper::OnSearchTimer(QObject *, int)
{
    // The timer is deleted first, so one change of the text leads to one search.
    DelGuiTimer(TimerName());
    Search();
}

void TSearchHelper::Search()
{
    TDataStore *store = View->Store();
    if (!store)
        return;
    const QString text = edSearch->text();
    const auto *files = dynamic_cast<const TFileStore *>(store);
    TMemData *data = store->Data();
    View->BeginUpdate();
    for (int node = 0; node < View->NodeCount(); ++node) {
        const int recNo = View->NodeRecNo(node);
        if (recNo <= 0)
            continue; // the filter row stays
        bool hide = false;
        if (!text.isEmpty()) {
            // A row is hidden until one field matches, so with no search fields a text hides every
            // record.
            hide = true;
            for (const TMemField *field : SearchFields) {
                const QVariant value = data->Cell(recNo, field->Index());
                // The match is against the text form of the value, not the raw value.
                const QString shown = files ? files->FieldText(field, value) : FieldValueText(field->DataType(), value);
                if (shown.contains(text, Qt::CaseInsensitive)) {
                    hide = false;
                    break;
                }
            }
        }
        View->SetFiltered(node, hide);
    }
    View->EndUpdate();
    emit Searched();
}

bool TSearchHelper::IsSearchChar(QChar Char)
{
    static const QString marks = QStringLiteral("!#$%&'(),.;<=>^_|~@");
    return Char.isLetter() || Char.isDigit() || marks.contains(Char);
}

bool TSearchHelper::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched != View || Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Watched, Event);
    auto *key = static_cast<QKeyEvent *>(Event);
    // Shift is not in this list, so capitals and shifted marks still start a search.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = key->text();
    if (typed.size() != 1 || !IsSearchChar(typed.front()))
        return false;
    edSearch->setFocus(Qt::OtherFocusReason);
    // The typed character replaces what the box held. Returning true keeps the key from the list
    // as well.
    edSearch->setText(typed);
    edSearch->setCursorPosition(int(typed.size()));
    return true;
}
