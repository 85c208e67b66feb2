// Rules for project instance records kept by the demo backend. They are the
// interface's own record rules (validity, order, id, insert-or-replace and the
// legacy claim), shared so that the demo stores exactly what the real stores do.

export {
  ORGANIZATION_REQUIRED_MESSAGE,
  claimLegacy,
  insertOrReplace,
  isValidProjectRecord,
  organizationOf,
  projectRecordId,
  sortNewestFirst,
} from "../services/projectInstances";
