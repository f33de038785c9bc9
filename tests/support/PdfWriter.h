#pragma once

// Writes PDF files of any number of pages for the preview's tests and
// benchmarks: page n (from 1) shows the text "Page n"; the pages listed in
// `landscape` are twice as wide as high, the others US Letter.
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace PdfWriter {

inline bool write(const QString &path, int pages, const QSet<int> &landscape = {})
{
    QByteArray out = "%PDF-1.4\n";
    // 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    const int objects = 3 + 2 * pages;
    QList<qint64> offsets(objects + 1, 0);
    const auto object = [&](int number, const QByteArray &body) {
        offsets[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<</Type/Catalog/Pages 2 0 R>>");
    QByteArray kids;
    kids.reserve(pages * 9);
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    object(2, "<</Type/Pages/Count " + QByteArray::number(pages)
                  + "/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Kids[" + kids + "]>>");
    object(3, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    for (int i = 0; i < pages; ++i) {
        const QByteArray text = "BT /F1 24 Tf 72 500 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        const QByteArray box = landscape.contains(i) ? "/MediaBox[0 0 792 396]" : "";
        object(4 + 2 * i, "<</Type/Page/Parent 2 0 R" + box + "/Contents " + QByteArray::number(5 + 2 * i) + " 0 R>>");
        object(5 + 2 * i, "<</Length " + QByteArray::number(text.size()) + ">>stream\n" + text + "\nendstream");
    }
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects + 1) + "\n0000000000 65535 f \n";
    for (int i = 1; i <= objects; ++i)
        out += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects + 1) + "/Root 1 0 R>>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace PdfWriter
