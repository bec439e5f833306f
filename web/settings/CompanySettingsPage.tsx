import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { openFileDialog } from "../lib/dialogs";
import { followCompanyLanguage } from "../shell/i18n";
import { Button, Card, Spinner } from "../shell/kit";
import type { LookupField } from "../shell/lookup/formLookup";
import { useNotify, type Notify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { defaultQrCodeType } from "../storage/companyRules";
import { useStorage } from "../storage/context";
import type { Company, CompanyFields, PdfLayout } from "../storage/types";
import {
  BackupSection,
  ImportDialog,
  initialImportState,
  useBackupImport,
  type ImportState,
} from "./BackupSection";
import { BasicTab } from "./BasicTab";
import { CompanyManagement } from "./CompanyManagement";
import {
  fieldErrors,
  formStateOf,
  hasChanges,
  pdfLayoutOf,
  profileUpdate,
  validateProfile,
  type CompanyFormField,
  type CompanyFormState,
} from "./companyForm";
import { useCompanyOperations } from "./companyOperations";
import { LayoutTab, type InstantField } from "./LayoutTab";
import { keepTemplateCopy } from "./templateFile";
import "./settings.css";
import type { CompanyFormValues } from "./companySchema";

type TabId = "basic" | "layout" | "advanced";

const TABS: readonly { id: TabId; key: string; fallback: string; icon: string }[] = [
  { id: "basic", key: "company.basicInfoTab", fallback: "About Company", icon: "info" },
  { id: "layout", key: "company.layoutTab", fallback: "Layout", icon: "layers" },
  { id: "advanced", key: "company.advancedTab", fallback: "Advanced", icon: "settings" },
];

/** Success notices of instant saves replace each other instead of stacking. */
const AUTO_SAVE_NOTICE = "company-settings-auto-save";

interface ProfileForm {
  values: CompanyFormState;
  /** The values last taken from a company; instant saves move them along. */
  baseline: CompanyFormState;
  /** Field name and message, in the order the errors arose. */
  errors: [string, string][];
  submitTried: boolean;
}

/** Values the page sets without counting them as a change of the profile. */
type SilentFields = Partial<Pick<CompanyFormState, InstantField | "template_path">>;

function freshForm(company: Partial<Company>): ProfileForm {
  const values = formStateOf(company);
  return { values, baseline: values, errors: [], submitTried: false };
}

/** The errors with `field` checked again against `values`, keeping its place in the list. */
function recheck(errors: [string, string][], field: string, values: CompanyFormState) {
  const message = new Map(fieldErrors(values)).get(field);
  const at = errors.findIndex(([name]) => name === field);
  if (message === undefined) return at < 0 ? errors : errors.filter((_, i) => i !== at);
  if (at < 0) return [...errors, [field, message] as [string, string]];
  return errors.map((entry, i): [string, string] => (i === at ? [field, message] : entry));
}

function reportValidationErrors(notify: Notify, errors: [string, string][]) {
  console.log("Form validation errors:", errors);
  const lines = errors
    .filter(([, message]) => message)
    .map(([field, message]) => `${field}: ${message}`);
  if (lines.length === 0) {
    notify.error("Please fix the validation errors before saving.");
    return;
  }
  notify.error(
    <div className="validation-notice">
      <strong>Validation errors:</strong>
      <ul style={{ margin: "8px 0 0", paddingLeft: 20, listStyle: "disc" }}>
        {lines.map((line) => (
          <li key={line} style={{ listStyle: "disc" }}>
            {line}
          </li>
        ))}
      </ul>
    </div>,
    { duration: 6000 },
  );
}

/** The active company's profile and settings, the list of companies, and backups. */
export function CompanySettingsPage() {
  const { t, i18n } = useTranslation();
  const storage = useStorage();
  const { company, setCompany, activeCompanyRegistry } = useAppStore();
  const notify = useNotify();
  const operations = useCompanyOperations();
  const { loadCompanyList } = operations;

  const [activeTab, setActiveTab] = useState<TabId>("basic");
  const [form, setForm] = useState(() => freshForm(company ?? {}));
  const [layout, setLayout] = useState(() => {
    const chosen = pdfLayoutOf(company ?? {});
    return { shown: chosen, saved: chosen };
  });
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  const [importState, setImportState] = useState<ImportState>(initialImportState);
  const changeImport = useCallback(
    (change: Partial<ImportState>) => setImportState((state) => ({ ...state, ...change })),
    [],
  );
  const { importing, handleImportBackup } = useBackupImport(importState, changeImport, operations);
  const formRef = useRef<HTMLFormElement>(null);

  // Companies put into the store by an instant save: they leave the form's
  // unsaved edits alone. Any other new company object resets the form.
  const [silentlyStored] = useState(() => new WeakSet<Company>());
  const [shownCompany, setShownCompany] = useState(company);
  if (company !== shownCompany) {
    setShownCompany(company);
    if (company && !silentlyStored.has(company)) {
      setForm(freshForm(company));
      const chosen = pdfLayoutOf(company);
      setLayout({ shown: chosen, saved: chosen });
    }
  }

  useEffect(() => {
    void loadCompanyList();
  }, [loadCompanyList]);

  // Every change is written into the company the screen showed when the user
  // made it, taken before anything is awaited: a switch to another company
  // meanwhile must neither receive the change nor get the row of the company
  // left put into the store.
  const shownFile = activeCompanyRegistry?.db_file;
  const latestShownFile = useRef(shownFile);
  useEffect(() => {
    latestShownFile.current = shownFile;
  }, [shownFile]);
  const stillShown = (dbFile: string | undefined) => dbFile === latestShownFile.current;

  const { values } = form;
  const hasCompany = company !== null;
  useEffect(() => {
    if (!hasCompany) return;
    void followCompanyLanguage(i18n, {
      interface_language: values.interface_language as Company["interface_language"],
      locale: values.locale as Company["locale"],
    });
  }, [i18n, hasCompany, values.interface_language, values.locale]);

  const changed = hasChanges(values, form.baseline);
  console.log("Form state:", {
    isDirty: changed,
    isSubmitting: saving,
    hasChanges: changed,
    pdfLayout: layout.shown,
    initialPdfLayout: layout.saved,
    errors: form.errors,
  });

  const change = (field: CompanyFormField, value: string | boolean) =>
    setForm((f) => {
      const next = { ...f.values, [field]: value };
      return {
        ...f,
        values: next,
        errors: f.submitTried ? recheck(f.errors, field, next) : f.errors,
      };
    });
  const blur = (field: CompanyFormField) =>
    setForm((f) => ({ ...f, errors: recheck(f.errors, field, f.values) }));
  const applyLookup = useCallback(
    (found: [LookupField, string][]) =>
      setForm((f) => {
        const next = { ...f.values };
        for (const [field, value] of found) next[field] = value;
        return { ...f, values: next };
      }),
    [],
  );
  /** Sets values without counting them as a change of the profile. */
  const setSilently = (fields: SilentFields) =>
    setForm((f) => {
      const next = { ...f.values, ...fields };
      const errors = f.submitTried
        ? Object.keys(fields).reduce((shown, field) => recheck(shown, field, next), f.errors)
        : f.errors;
      return { ...f, values: next, baseline: { ...f.baseline, ...fields }, errors };
    });

  const persistCompanySettings = async (
    updates: CompanyFields,
    pdfLayout?: PdfLayout,
    dbFile = shownFile,
  ) => {
    try {
      const fields: CompanyFields = pdfLayout
        ? { ...updates, pdf_layout: pdfLayout }
        : { ...updates };
      await storage.updateCompany(fields, dbFile);
      const fresh = await storage.getCompany(dbFile);
      if (!fresh) throw new Error("Failed to retrieve updated company data");
      if (!stillShown(dbFile)) return;
      if (pdfLayout) setLayout((l) => ({ ...l, saved: pdfLayout }));
      silentlyStored.add(fresh);
      setCompany(fresh);
    } catch (error) {
      console.error("Failed to persist company settings:", error);
      throw error;
    }
  };

  const saveSettingField = async (field: InstantField, value: string | undefined) => {
    // Another country brings its own payment code, stored with it, so that the
    // code shown is the one the documents use; while the country stays, a code
    // chosen by hand stays too.
    const fields: SilentFields = { [field]: value };
    if (field === "locale" && value !== values.locale) {
      fields.qr_code_type = defaultQrCodeType(value);
    }
    setSilently(fields);
    try {
      const stored = Object.entries(fields).map(([name, each]) => [name, each ?? null]);
      await persistCompanySettings(Object.fromEntries(stored) as CompanyFields);
      // Translated as drawn: a country or interface language just saved applies after this.
      notify.success((tr) => tr("company.settingsUpdated") || "Changes saved", {
        id: AUTO_SAVE_NOTICE,
      });
    } catch (error) {
      notify.error(messageOf(error, "Failed to save changes"));
    }
  };

  const changePdfLayout = async (chosen: PdfLayout) => {
    setLayout((l) => ({ ...l, shown: chosen }));
    try {
      await persistCompanySettings({}, chosen);
      notify.success(t("company.pdfLayoutSaved") || "PDF layout updated", { id: AUTO_SAVE_NOTICE });
    } catch (error) {
      notify.error(messageOf(error, "Failed to update PDF layout"));
      setLayout((l) => ({ ...l, shown: l.saved }));
    }
  };

  const pickTemplatePath = async () => {
    const dbFile = shownFile;
    try {
      const picked = await openFileDialog({
        directory: false,
        multiple: false,
        title: t("company.selectTemplatePath"),
      });
      if (typeof picked !== "string" || picked === "") return;
      const kept = await keepTemplateCopy(picked);
      if (stillShown(dbFile)) setSilently({ template_path: kept });
      await persistCompanySettings({ template_path: kept }, undefined, dbFile);
      notify.success(t("company.templatePathUpdated") || "Template path updated");
    } catch (error) {
      console.error("Failed to select directory:", error);
      notify.error("Failed to select directory");
    }
  };

  const saveProfile = async (validated: CompanyFormValues) => {
    if (savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    const dbFile = shownFile;
    try {
      console.log("Form submitted with data:", validated);
      const update = profileUpdate(validated, layout.shown);
      console.log("Saving company settings:", update);
      await storage.updateCompany(update, dbFile);
      const fresh = await storage.getCompany(dbFile);
      console.log("Company settings saved, updated company:", fresh);
      if (!fresh) throw new Error("Failed to retrieve updated company data");
      if (stillShown(dbFile)) setCompany(fresh);
      notify.success(t("Company settings saved successfully!"));
    } catch (error) {
      console.error("Failed to save company settings:", error);
      notify.error(messageOf(error, "Failed to save settings. Please try again."));
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const result = validateProfile(values);
    if (result.success) {
      setForm((f) => ({ ...f, submitTried: true, errors: [] }));
      void saveProfile(result.data);
      return;
    }
    const errors = fieldErrors(values);
    setForm((f) => ({ ...f, submitTried: true, errors }));
    for (const [field] of errors) {
      const input = formRef.current?.elements.namedItem(field);
      if (input instanceof HTMLInputElement && !input.disabled) {
        input.focus();
        break;
      }
    }
    reportValidationErrors(notify, errors);
  };

  if (!company) {
    return <Spinner style={{ marginTop: 40 }}>Loading company settings...</Spinner>;
  }

  const errors = new Map(form.errors);
  return (
    <div className="company-settings">
      <h4>{t("company.title")}</h4>
      <ImportDialog
        state={importState}
        importing={importing}
        onChange={changeImport}
        onImport={() => void handleImportBackup()}
      />
      <Card>
        <div className="settings-tab-bar" role="tablist">
          {TABS.map(({ id, key, fallback, icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              data-tab={id}
              aria-selected={activeTab === id}
              className={activeTab === id ? "settings-tab active" : "settings-tab"}
              onClick={() => setActiveTab(id)}
            >
              <i className="material-icons" aria-hidden="true">
                {icon}
              </i>
              {t(key, { defaultValue: fallback })}
            </button>
          ))}
        </div>
        {/* Only once a save was tried: after that the list changes as the user
            types, never at a blur, which would move the save button away from
            under the pointer between its press and its release. */}
        {form.submitTried && form.errors.length > 0 && (
          <div className="card-panel red lighten-4 error-panel" style={{ marginBottom: 20 }}>
            <span className="red-text text-darken-2">
              <strong>
                <i className="material-icons warning-icon" aria-hidden="true">
                  warning
                </i>
                Please fix the following errors:
              </strong>
              <ul style={{ margin: "8px 0 0" }}>
                {form.errors.map(([field, message]) => (
                  <li key={field}>
                    <strong>{field}:</strong> {message}
                  </li>
                ))}
              </ul>
            </span>
          </div>
        )}
        {/* The profile's form holds the profile's fields only: the other tabs
            save at once or have forms of their own, which may not lie inside it. */}
        {activeTab === "basic" && (
          <form id="company-settings-form" ref={formRef} onSubmit={submit} noValidate>
            <BasicTab
              values={values}
              errors={errors}
              onChange={change}
              onBlur={blur}
              onLookup={applyLookup}
            />
            <div className="right-align" style={{ marginTop: 24 }}>
              <Button type="submit" className="save-profile" disabled={saving || !changed}>
                {saving ? "Saving..." : t("common.submit")}
              </Button>
            </div>
          </form>
        )}
        {activeTab === "layout" && (
          <LayoutTab
            values={values}
            errors={errors}
            pdfLayout={layout.shown}
            onSave={(field, value) => void saveSettingField(field, value)}
            onPickTemplate={() => void pickTemplatePath()}
            onLayoutChange={(chosen) => void changePdfLayout(chosen)}
          />
        )}
        {activeTab === "advanced" && (
          <>
            <CompanyManagement operations={operations} />
            <div className="divider" style={{ margin: "30px 0" }} />
            <BackupSection
              onBackupRead={(backup) =>
                changeImport({
                  backup,
                  shown: true,
                  name: `${String(backup.company?.name ?? "")} (Imported)`,
                })
              }
            />
          </>
        )}
      </Card>
    </div>
  );
}
