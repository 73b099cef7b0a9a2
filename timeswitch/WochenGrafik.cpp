// SPDX-License-Identifier: GPL-3.0-or-later
#include "timeswitch/WochenGrafik.h"

#include "convert/ModBasis.h"

#include <QPainter>
#include <QPen>
#include <QPointF>

#include <algorithm>
#include <vector>

std::optional<EinPhasen> Ein_AusZeitenBerechnen(const ZeitEintraege& eintraege)
{
    if (!UngueltigeZeiten(eintraege).isEmpty())
        return std::nullopt;

    constexpr float E = TagesEnde;
    EinPhasen phasen{};

    // Collection and sorting: per day the on-times (entries 0 – 5) and the
    // off-times (entries 6 – 11) whose box of that day is set.
    std::array<std::vector<float>, 8> ein, aus;
    for (int d = 1; d <= 7; ++d) {
        for (int k = 0; k < 12; ++k) {
            if (!eintraege[k].Tage[TagIndex(d)])
                continue;
            (k < 6 ? ein : aus)[d].push_back(Uhrzeit_Stunden(eintraege[k].Text));
        }
        std::sort(ein[d].begin(), ein[d].end());
        std::sort(aus[d].begin(), aus[d].end());
    }

    // Pairing: a period starts at the next on-time later than the time taken
    // last and ends at the next off-time later than its start; with none left
    // it starts or ends at E. Times equal to the last one taken are skipped.
    // A day whose day before ran until E starts at 0 (carried over midnight)
    // if it has on-times at all; its own on-times stay for later periods,
    // as the PLC switches on at them again.
    auto paaren = [&](int d, bool uebertrag) {
        const std::vector<float>& an = ein[d];
        const std::vector<float>& ab = aus[d];
        const int nEin = static_cast<int>(an.size());
        const int nAus = static_cast<int>(ab.size());
        TagesPhasen tag;
        int c = 1, a = 0, b = 0;
        float L = -1.0f;
        bool fertig = false;
        do {
            EinPhase& ph = tag.Phase[static_cast<size_t>(c)];
            for (;;) {
                ++a;
                if (a > nEin || a > 6) {
                    ph.Beginn = E;
                    L = E;
                    fertig = true;
                    break;
                }
                if (uebertrag && c == 1) {
                    ph.Beginn = 0.0f;
                    L = 0.0f;
                    --a; // the on-time is still to come
                    break;
                }
                if (an[a - 1] > L) {
                    ph.Beginn = an[a - 1];
                    L = an[a - 1];
                    break;
                }
            }
            for (;;) {
                ++b;
                if (b > nAus || b > 6) {
                    ph.Ende = E;
                    L = E;
                    fertig = true;
                    break;
                }
                if (ab[b - 1] > L) {
                    ph.Ende = ab[b - 1];
                    L = ab[b - 1];
                    break;
                }
            }
            // The carried period and at most six more (each using one
            // on-time and one off-time of at most six), so c stays within
            // the last slot, which takes the closing end mark.
            if (ph.Beginn != ph.Ende && c < MaxPhasen + 1)
                ++c;
        } while (!fertig);
        tag.Anzahl = c - 1;
        return tag;
    };
    for (int d = 1; d <= 7; ++d)
        phasen[d] = paaren(d, d > 1 && phasen[d - 1].letzte().Ende == E);
    // Saturday running until E carries over into Sunday.
    if (phasen[7].letzte().Ende == E)
        phasen[1] = paaren(1, true);
    return phasen;
}

void WochenGrafikZeichnen(QPainter& p, const EinPhasen& phasen, const QColor& hintergrund)
{
    using namespace WochenGrafik;
    auto px = [](double twips) { return twips / 15.0; };
    auto punkt = [&](double xt, double yt) { return QPointF(px(xt), px(yt)); };
    const double rechts = xTwips(TagesEnde);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);

    QPen balken(hintergrund, BalkenBreitePx, Qt::SolidLine, Qt::FlatCap);
    for (int d = 1; d <= 7; ++d) {
        const double y = yTwips(d);
        balken.setColor(hintergrund);
        p.setPen(balken);
        p.drawLine(punkt(Links, y), punkt(rechts, y));
        balken.setColor(Gruen);
        p.setPen(balken);
        const TagesPhasen& tag = phasen[static_cast<size_t>(d)];
        for (int i = 1; i <= tag.Anzahl; ++i) {
            const EinPhase& ph = tag.Phase[static_cast<size_t>(i)];
            p.drawLine(punkt(xTwips(ph.Beginn), y), punkt(xTwips(ph.Ende), y));
        }
    }

    p.setPen(QPen(Qt::black, 1));
    const QPointF rahmen[] = {
        punkt(Links, Oben), punkt(rechts, Oben), punkt(rechts, Oben + Hoehe),
        punkt(Links, Oben + Hoehe), punkt(Links, Oben),
    };
    p.drawPolyline(rahmen, 5);
    for (int h = 0; h <= 24; ++h)
        p.drawLine(punkt(xTwips(h), Oben), punkt(xTwips(h), Oben - MarkenLaenge));
    p.restore();
}
