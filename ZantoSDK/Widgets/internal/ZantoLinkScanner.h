#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// The message format's link expressions, and a scan for the joined one
// (e-mail | phone | web address) that gives exactly the matches
// QRegularExpression::globalMatch gives, in time linear in the text.
//
// The joined expression backtracks: from every start position its greedy
// runs ("[a-zA-Z0-9.-]+" before a top-level domain, the part of an e-mail
// address before "@") scan to the end of the run before they fail, so a
// long run of such characters without a match costs the square of its
// length. The scan decides from precomputed runs at which position each
// alternative matches, and runs the expression only where it does.
namespace ZantoLinkPatterns {

QString email();
QString phone();
// The web-address expression: "(" + urlDomain() + "|" + urlWwwOrAddress() + ")".
QString url();
// Its two alternatives: a name with a top-level domain; "www." or a
// dotted IPv4 address, each with an optional port and path.
QString urlDomain();
QString urlWwwOrAddress();

} // namespace ZantoLinkPatterns

struct ZantoLinkMatch
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const ZantoLinkMatch &) const = default;
};

class ZantoLinkScanner
{
public:
    // The matches of email() + "|" + phone() + "|" + url() (case-insensitive,
    // Unicode classes) over `text`, in order.
    static QList<ZantoLinkMatch> scanCommonLinks(const QString &text);
    // The same through the expression itself (reference for tests and the
    // fuzz target; quadratic on the worst texts).
    static QList<ZantoLinkMatch> scanCommonLinksByExpression(const QString &text);
    // What a message highlights: the matches of scanCommonLinks, made whole
    // so that a tap opens what is highlighted: a web address whose host
    // starts with letters the expression does not take (a look-alike "а")
    // takes them in; "(…)" in a path stays in, a ")" whose "(" is outside
    // goes; a bare file name ("index.html") is no address. International
    // numbers ("+86 138-0013-8000") are found too.
    static QList<ZantoLinkMatch> scanMessageLinks(const QString &text);
    // A whole international number as scanMessageLinks finds it.
    static bool isInternationalPhone(const QString &text);
};
