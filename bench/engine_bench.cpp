// Our side of the document benchmark: the framed PAY by square picture, the classic invoice
// PDF and the default DOCX template filled, as the documents plugin makes them (records as JSON,
// parsed into the typed records within each run as each command parses them; the QR picture as
// PNG bytes for the DOCX and as a drawing for the PDF, made once before the runs as the peer's
// picture is), timed with the same protocol as the peer (bench/timing.mjs):
// warm-up runs, then timed runs one after another, reported as their median.
//
//   quillora_bench --fixtures DIR --assets web/public --runs N --warmup W [--sizes 1,20,200]
//                  [--out DIR]
//
// Prints one JSON object on stdout: median times, sizes and peak memory.

#include "png_writer.h"
#include "quillora/docx/invoice_docx.h"
#include "quillora/layouts/invoice_pdf.h"
#include "quillora/pdf/font.h"
#include "quillora/qr/payment_qr.h"

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct Options {
    std::string fixtures;
    std::string assets;
    std::string out;
    std::vector<int> sizes{1, 20, 200};
    int runs = 15;
    int warmup = 3;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--fixtures")
            o.fixtures = value;
        else if (key == "--assets")
            o.assets = value;
        else if (key == "--out")
            o.out = value;
        else if (key == "--runs")
            o.runs = std::stoi(value);
        else if (key == "--warmup")
            o.warmup = std::stoi(value);
        else if (key == "--sizes") {
            o.sizes.clear();
            std::istringstream list(value);
            for (std::string n; std::getline(list, n, ',');)
                o.sizes.push_back(std::stoi(n));
        } else
            throw std::invalid_argument("unknown option " + std::string(key));
    }
    if (o.fixtures.empty() || o.assets.empty() || o.runs < 1 || o.warmup < 0)
        throw std::invalid_argument("usage: quillora_bench --fixtures DIR --assets DIR "
                                    "[--runs N] [--warmup W] [--sizes 1,20,200] [--out DIR]");
    return o;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

json readJson(const std::string& path) {
    const Bytes bytes = readFile(path);
    return json::parse(bytes.begin(), bytes.end());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double timeRuns(const Options& o, const std::function<void()>& fn) {
    for (int i = 0; i < o.warmup; ++i)
        fn();
    std::vector<double> times;
    for (int i = 0; i < o.runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return median(std::move(times));
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

long currentRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

int run(const Options& o) {
    const long baselineRss = currentRssKb();
    const json company = readJson(o.fixtures + "/company.json");
    std::vector<json> invoices;
    for (int n : o.sizes)
        invoices.push_back(readJson(o.fixtures + "/invoice-" + std::to_string(n) + ".json"));
    // Decoded once, as the documents plugin does when it starts.
    const auto frame =
        quillora::qr::decodeFramePicture(readFile(o.assets + "/paybysquareframe.png"));
    if (!frame)
        throw std::runtime_error("frame: " + frame.error().cause);
    auto font =
        quillora::pdf::Font::load(readFile(o.assets + "/IBMPlexSans-VariableFont_wdth,wght.ttf"));
    if (!font)
        throw std::runtime_error("font: " + font.error().message);

    json result = {{"side", "ours"}, {"runs", o.runs}, {"pdf", json::object()}};

    quillora::qr::Png qrCode;
    const double qrMs = timeRuns(o, [&] {
        auto picture = quillora::qr::paymentQrPng(quillora::parseInvoiceRecord(invoices.front()),
                                                  quillora::parseCompanyRecord(company),
                                                  quillora::qr::kPayBySquare, frame.value());
        if (!picture)
            throw std::runtime_error("QR: " + picture.error().cause);
        qrCode = std::move(picture).value();
    });
    result["qr"] = {{"medianMs", qrMs}, {"bytes", qrCode.size()}};

    // The same picture as the drawing render_pdf places in the PDF.
    std::shared_ptr<const quillora::pdf::Drawing> qrDrawing;
    const double drawingMs = timeRuns(o, [&] {
        auto drawing = quillora::qr::paymentQrDrawing(
            quillora::parseInvoiceRecord(invoices.front()), quillora::parseCompanyRecord(company),
            quillora::qr::kPayBySquare, frame.value());
        if (!drawing)
            throw std::runtime_error("QR drawing: " + drawing.error().cause);
        qrDrawing = std::make_shared<const quillora::pdf::Drawing>(std::move(drawing).value());
    });
    result["qrDrawing"] = {{"medianMs", drawingMs}};

    // The PNG writer alone, over the frame picture's pixels (line art with transparency, as the
    // composed QR pictures are).
    std::vector<std::uint8_t> png;
    const quillora::qr::FramePicture& picture = frame.value();
    const double pngMs = timeRuns(o, [&] {
        png = quillora::qr::detail::writePng({picture.pixels.data(),
                                              static_cast<std::size_t>(picture.width),
                                              picture.width, picture.height, true});
        if (png.empty())
            throw std::runtime_error("PNG writer failed");
    });
    result["png"] = {{"medianMs", pngMs}, {"bytes", png.size()}};

    // The page names the label language; empty lets the engine derive the same one from the
    // company (interface language, else country).
    const std::string language;
    for (std::size_t i = 0; i < invoices.size(); ++i) {
        Bytes pdf;
        const double ms = timeRuns(o, [&] {
            auto rendered = quillora::layouts::renderInvoicePdf(
                quillora::parseInvoiceRecord(invoices[i]), quillora::parseCompanyRecord(company),
                "classic", qrDrawing, language, font.value());
            if (!rendered)
                throw std::runtime_error("PDF: " + rendered.error().message);
            pdf = std::move(rendered).value();
        });
        const std::string n = std::to_string(o.sizes[i]);
        result["pdf"][n] = {{"medianMs", ms}, {"bytes", pdf.size()}};
        if (!o.out.empty())
            writeFile(o.out + "/ours-" + n + ".pdf", pdf);
    }
    if (!o.out.empty())
        writeFile(o.out + "/ours-qr.png", qrCode);
    // The peak so far, before the DOCX runs that the peer does not make.
    result["pdfPeakRssKb"] = peakRssKb();

    // The default Word template filled as render_docx fills it. There is no peer: the goal is
    // only that filling stays far below the seconds of the LibreOffice conversion after it.
    const Bytes dotx = readFile(QUILLORA_DOCX_TEMPLATE);
    result["docx"] = json::object();
    for (std::size_t i = 0; i < invoices.size(); ++i) {
        Bytes docx;
        const double ms = timeRuns(o, [&] {
            auto filled =
                quillora::docx::generateDocx(dotx, quillora::parseInvoiceRecord(invoices[i]),
                                             quillora::parseCompanyRecord(company), qrCode);
            if (!filled)
                throw std::runtime_error("DOCX: " + filled.error().message);
            docx = std::move(filled).value();
        });
        const std::string n = std::to_string(o.sizes[i]);
        result["docx"][n] = {{"medianMs", ms}, {"bytes", docx.size()}};
        if (!o.out.empty())
            writeFile(o.out + "/ours-" + n + ".docx", docx);
    }

    result["baselineRssKb"] = baselineRss;
    result["peakRssKb"] = peakRssKb();
    std::cout << result.dump() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "quillora_bench: " << e.what() << '\n';
        return 1;
    }
}
