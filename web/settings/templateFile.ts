// The Word template a company uses for its DOCX invoices. A file picked in the
// dialog is readable for the rest of the run only, so the page keeps a copy in
// the program's templates folder and stores the copy's path in
// `company.template_path`; the DOCX export reads that path with
// `readHostFile` (web/bridge/hostFiles.ts) in any later run.
import { readHostFile, resolveTemplatePath, writeHostFile } from "../bridge/hostFiles";

/** The last part of a path in either separator style. */
function baseName(path: string): string {
  return path.split(/[\\/]/).pop() || "template.dotx";
}

/**
 * Copies the picked template into the templates folder under a fresh name
 * (a time stamp before the file's own name, so an earlier copy that another
 * company uses is never replaced) and answers the copy's path.
 */
export async function keepTemplateCopy(
  pickedPath: string,
  now: Date = new Date(),
): Promise<string> {
  const bytes = await readHostFile(pickedPath);
  const stamp = now.toISOString().replace(/[-:.]/g, "").replace("T", "-").slice(0, 18);
  const target = await resolveTemplatePath(`${stamp}-${baseName(pickedPath)}`);
  await writeHostFile(target, bytes);
  return target;
}
