#include "caltool/calibration_document.h"

#include "caltool/number_format.h"

#include <tinyxml.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace caltool {

namespace {

// The loader puts a point before every point of equal x read before it, so
// among equal x the file lists the points in the reverse of the wanted order.
std::vector<TavoKra::CalibrationPoint> fileOrder(const CalibrationContent& content, const MatrixPosition& at) {
    std::vector<TavoKra::CalibrationPoint> points;
    for (auto it = content.points.rbegin(); it != content.points.rend(); ++it) {
        if (it->position.row == at.row && it->position.column == at.column) points.push_back(it->point);
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const TavoKra::CalibrationPoint& l, const TavoKra::CalibrationPoint& r) { return l.x < r.x; });
    return points;
}

}  // namespace

std::string calibrationDocument(const CalibrationContent& content, const std::string& encoding) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", encoding.c_str(), ""));
    auto* root = new TiXmlElement("calibration");
    document.LinkEndChild(root);
    root->SetAttribute("unit", content.unit.c_str());
    root->SetAttribute("enableMode", content.enableMode);

    auto* customSelected = new TiXmlElement("customSelected");
    root->LinkEndChild(customSelected);
    for (const MatrixPosition& position : content.selected) {
        auto* selected = new TiXmlElement("selected");
        selected->SetAttribute("column", position.column);
        selected->SetAttribute("row", position.row);
        customSelected->LinkEndChild(selected);
    }

    auto* columns = new TiXmlElement("columns");
    root->LinkEndChild(columns);
    for (int c = 0; c < matrixSize; ++c) {
        auto* column = new TiXmlElement("column");
        column->SetAttribute("sensitivity", content.sensitivities[c]);
        columns->LinkEndChild(column);
        // Rows are counted, so the ones before the last used row are written
        // even when empty.
        int rowsNeeded = 0;
        for (const TablePoint& p : content.points) {
            if (p.position.column == c) rowsNeeded = std::max(rowsNeeded, p.position.row + 1);
        }
        for (int r = 0; r < rowsNeeded; ++r) {
            auto* row = new TiXmlElement("row");
            column->LinkEndChild(row);
            for (const TavoKra::CalibrationPoint& p : fileOrder(content, MatrixPosition{r, c})) {
                auto* point = new TiXmlElement("point");
                point->SetAttribute("x", floatText(p.x).c_str());
                point->SetAttribute("y", floatText(p.y).c_str());
                row->LinkEndChild(point);
            }
        }
    }

    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    return printer.Str();
}

std::string systemEncodingName() {
#ifdef _WIN32
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return "UTF-8";
    return "windows-" + std::to_string(codePage);
#else
    // Linux file names and arguments are UTF-8 texts.
    return "UTF-8";
#endif
}

}  // namespace caltool
