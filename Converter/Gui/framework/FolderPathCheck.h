#pragma once
// Folders typed into option dialogs are used later, by jobs that run with
// whatever working folder the program has: a relative name would put the
// user's files (moved originals, logs) somewhere nobody chose. Such a name
// is refused where it is typed.
class QLineEdit;

// True when Edit is empty or holds an absolute folder path (after trimming).
// Otherwise tells the user so, gives Edit the focus and answers false.
bool CheckFullFolderPath(QLineEdit *Edit);
