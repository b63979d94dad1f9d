#pragma once
// The command line of the program: the first argument names a folder, picture or catalog
// to open, and a switch named "verb" reports how the program was launched. --help and
// --version print and end the program before anything else starts.

#include <QString>
#include <QStringList>

// The path in the first argument (arguments without the program itself): the argument
// itself when, whole, it names an existing file or folder; otherwise the text after its
// first "=", when it has one, trimmed. Empty when there is no argument.
QString CommandLinePath(const QStringList& arguments);

// The value of the first argument named "verb" (-verb=, /verb= or verb=, any case), the
// text after its first "=", trimmed. Empty when there is none.
QString LaunchVerb(const QStringList& arguments);

// The switches that print instead of starting the viewer; the first one given counts.
enum class TInfoSwitch { isNone, isHelp, isVersion };
TInfoSwitch InfoSwitch(const QStringList& arguments);

// What --help prints: the usage, every option, one a line as "  OPTION  what it does",
// and where the settings are. The manual page lists the same options.
QString CommandLineHelp();
// What --version prints: "velkora " and the file version.
QString CommandLineVersion();
