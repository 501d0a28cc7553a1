#include "routerssite.h"

#include "routercard.h"

#include <QFile>

namespace {

const QList<std::pair<QByteArray, QByteArray>> &headers()
{
    static const QList<std::pair<QByteArray, QByteArray>> list = {
        { "Content-Security-Policy",
          "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'" },
        { "X-Content-Type-Options", "nosniff" },
        { "Cache-Control", "no-cache" },
    };
    return list;
}

QByteArray resource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("resource %s is missing", qPrintable(path));
    return file.readAll();
}

// The style sheet, after the colours of the SNR grades as the window shows them.
QByteArray styleSheet()
{
    QByteArray css = "/* The window's SNR colours. */\n:root {\n";
    for (const SnrGrade::Grade grade :
         { SnrGrade::Grade::Good, SnrGrade::Grade::Fair, SnrGrade::Grade::Poor }) {
        const SnrGrade::Rgb rgb = SnrGrade::color(grade);
        css += QStringLiteral("    --snr-%1: rgb(%2, %3, %4);\n")
                       .arg(QLatin1String(gradeName(grade)))
                       .arg(rgb.red)
                       .arg(rgb.green)
                       .arg(rgb.blue)
                       .toLatin1();
    }
    return css + "}\n\n" + resource(QStringLiteral(":/page/routers.css"));
}

} // namespace

HttpPages routersSite(std::shared_ptr<PageSource> page, std::shared_ptr<PageSource> json,
                      std::shared_ptr<QueriedSource> queried)
{
    HttpPages site = {
        { "/", { "text/html; charset=utf-8", headers(), std::move(page) } },
        { "/api/routers", { "application/json", headers(), std::move(json) } },
        { "/routers.js",
          { "text/javascript; charset=utf-8", headers(),
            unchanging(resource(QStringLiteral(":/page/routers.js"))) } },
        { "/routers.css", { "text/css; charset=utf-8", headers(), unchanging(styleSheet()) } },
        { "/favicon.svg",
          { "image/svg+xml", headers(),
            unchanging(resource(QStringLiteral(":/page/favicon.svg"))) } },
    };
    site.at("/api/routers").queried = std::move(queried);
    // Counted together: they never change.
    for (const char *file : { "/routers.js", "/routers.css", "/favicon.svg" })
        site.at(file).pathLabel = StaticFilesLabel;
    return site;
}
