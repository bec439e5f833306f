#pragma once

// The PDF drawing engine: a document model of flexbox-style boxes (document.h, style.h), its
// layout over A4 pages (layout.h), rendering into PDF bytes (render.h) and the reading of its
// PNG pictures (png.h).
//
//   auto font = Font::load(ttfBytes); // once; share it
//   Document doc;
//   doc.page = Style().padding(40).fontSize(11);
//   doc.content.push_back(Node::box(
//       Style().row().justify(Justify::SpaceBetween).borderBottom(2, "#000"),
//       {Node::text(Style().fontSize(24).bold(), "FAKTÚRA"),
//        Node::text(Style().textAlign(TextAlign::Right), "Číslo faktúry: 2025-0042")}));
//   Result<std::vector<std::uint8_t>> pdf = renderPdf(doc, font.value());

#include "quillora/common/result.h"
#include "quillora/pdf/document.h"
#include "quillora/pdf/font.h"
#include "quillora/pdf/layout.h"
#include "quillora/pdf/png.h"
#include "quillora/pdf/render.h"
#include "quillora/pdf/style.h"
