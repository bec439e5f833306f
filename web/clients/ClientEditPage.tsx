import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card } from "../shell/kit";
import type { SetCurrentPage } from "../lib/navigation";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";
import type { Client } from "../storage/types";
import type { ClientFormValues } from "./clientSchema";
import { CLIENT_FORM_ID, ClientForm } from "./ClientForm";

export interface ClientEditPageProps {
  id: number | null;
  setCurrentPage: SetCurrentPage;
}

/** Creates a client (no id) or changes the client with this id. */
export function ClientEditPage({ id, setCurrentPage }: ClientEditPageProps) {
  const { t } = useTranslation();
  const storage = useStorage();
  const { setClients } = useAppStore();
  const notify = useNotify();
  // The client read for `id`; a load for an earlier id is not shown.
  const [loaded, setLoaded] = useState<{ id: number; client: Client | null } | null>(null);
  const client = id != null && loaded?.id === id ? loaded.client : null;
  const [saving, setSaving] = useState(false);
  // A second submit before the first redraw must not save twice.
  const savingNow = useRef(false);

  useEffect(() => {
    if (id == null) return;
    let current = true;
    storage
      .getClient(id)
      .then((found) => {
        if (current) setLoaded({ id, client: found });
      })
      .catch((error: unknown) => console.error("Failed to load client:", error));
    return () => {
      current = false;
    };
  }, [id, storage]);

  const save = useCallback(
    async (values: ClientFormValues) => {
      if (savingNow.current) return;
      savingNow.current = true;
      setSaving(true);
      try {
        if (id != null) {
          // The update itself changes no row when the client is gone.
          if (!(await storage.getClient(id))) {
            throw new Error("Failed to update client: the client no longer exists");
          }
          await storage.updateClient(id, values);
          notify.success(t("Client updated successfully"));
        } else {
          await storage.createClient(values);
          notify.success(t("Client created successfully"));
        }
        setClients(await storage.getClients());
        setCurrentPage("dashboard");
      } catch (error) {
        console.error("Failed to save client:", error);
        notify.error(messageOf(error, "Failed to save client. Please try again."));
      } finally {
        savingNow.current = false;
        setSaving(false);
      }
    },
    [id, storage, setClients, setCurrentPage, t, notify],
  );

  return (
    <div>
      <div className="row">
        <div className="col s12">
          <h4>{t(id != null ? "client.editClient" : "client.addClient")}</h4>
        </div>
      </div>
      <Card>
        <ClientForm client={client} onSubmit={(values) => void save(values)} />
      </Card>
      <div className="right-align">
        <Button variant="secondary" onClick={() => setCurrentPage("clients")}>
          {t("common.cancel")}
        </Button>{" "}
        <Button type="submit" form={CLIENT_FORM_ID} disabled={saving}>
          {t("common.submit")}
        </Button>
      </div>
    </div>
  );
}
