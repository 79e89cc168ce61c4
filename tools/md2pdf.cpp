// Turns a Markdown document into a PDF (A4, page numbers) with Qt's own text layout.
// Used by the build to make the user's guide; run it with QT_QPA_PLATFORM=offscreen.
// Usage: md2pdf INPUT.md OUTPUT.pdf [TITLE]
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: md2pdf INPUT.md OUTPUT.pdf [TITLE]\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "md2pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    QString markdown = QString::fromUtf8(input.readAll());
    // Images are named relative to the Markdown file; printing works on a copy of the
    // document that does not keep its base address, so they are made absolute here.
    const QString folder = QFileInfo(input).absolutePath() + QLatin1Char('/');
    markdown.replace(QRegularExpression(QStringLiteral("(!\\[[^\\]]*\\]\\()([^)/:][^):]*\\))")),
                     QStringLiteral("\\1") + folder + QStringLiteral("\\2"));

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("code { font-family: 'DejaVu Sans Mono'; }"));
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);

    // Written to a temporary name first: a failed run must not leave a half PDF behind.
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString partial = output + QStringLiteral(".part");
    {
        QPdfWriter writer(partial);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(argc > 3 ? QString::fromUtf8(argv[3]) : QStringLiteral("Document"));
        writer.setCreator(QStringLiteral("md2pdf"));
        document.print(&writer);
    }
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        std::fprintf(stderr, "md2pdf: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
